#pragma once

// Processes a test must stop whatever happens: its children, and processes
// they leave behind on purpose (a detached service and its Nebula). Each is
// named by pid and start time, so a recycled pid is never taken for it. They
// are stopped when the guard goes, and also when the test process itself dies
// of a fatal signal (a crash, QTest's watchdog), before QTest's own handler.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <array>
#include <atomic>
#include <csignal>
#include <sys/types.h>

struct ProcessId
{
    qint64 pid = 0;
    QByteArray startTime;

    // None (pid 0) when it is gone or a zombie.
    static ProcessId of(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return {};
        const QByteArray text = stat.readAll();
        // Fields after the command name: state is the 3rd, start time the 22nd.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20 || fields[0] == "Z")
            return {};
        return {pid, fields[19]};
    }

    static QList<ProcessId> childrenOf(qint64 pid)
    {
        QList<ProcessId> children;
        QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (pid > 0 && file.open(QIODevice::ReadOnly))
            for (const QByteArray &child : file.readAll().trimmed().split(' '))
                if (const ProcessId id = of(child.toLongLong()); id.pid > 0)
                    children.append(id);
        return children;
    }

    bool alive() const { return pid > 0 && !startTime.isEmpty() && of(pid).startTime == startTime; }
    bool operator==(const ProcessId &other) const = default;
};

class ProcessGuard
{
public:
    // Create it once QTest runs (in initTestCase): its handlers go in front
    // of QTest's, which still run after them.
    ProcessGuard()
    {
        for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
            struct sigaction action {};
            action.sa_handler = &ProcessGuard::onFatalSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(fatalSignals[i], &action, &previous()[i]);
        }
    }

    ~ProcessGuard()
    {
        stopAll();
        for (std::size_t i = 0; i < fatalSignals.size(); ++i)
            ::sigaction(fatalSignals[i], &previous()[i], nullptr);
        count().store(0);
    }

    ProcessGuard(const ProcessGuard &) = delete;
    ProcessGuard &operator=(const ProcessGuard &) = delete;

    void add(const ProcessId &process)
    {
        if (process.alive() && !_processes.contains(process))
            _processes.append(process);
        // The handler's list holds only the living, so it never hits a pid
        // that was freed and handed out again.
        _processes.removeIf([](const ProcessId &known) { return !known.alive(); });
        count().store(0);
        int slot = 0;
        for (const ProcessId &known : std::as_const(_processes))
            if (slot < int(pids().size()))
                pids()[slot++] = pid_t(known.pid);
        count().store(slot);
    }

    // The last added first: a service before the tunnel it started. One
    // process may be spared, a fixture that outlives each test function.
    void stopAll(const ProcessId &spared = {})
    {
        for (auto it = _processes.crbegin(); it != _processes.crend(); ++it)
            if (!(*it == spared) && it->alive())
                ::kill(pid_t(it->pid), SIGKILL);
        _processes.clear();
        add(spared);
    }

private:
    static inline constexpr std::array<int, 8> fatalSignals{SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                                                           SIGILL,  SIGTERM, SIGINT, SIGHUP};

    static std::array<struct sigaction, 8> &previous()
    {
        static std::array<struct sigaction, 8> actions{};
        return actions;
    }
    static std::array<pid_t, 64> &pids()
    {
        static std::array<pid_t, 64> list{};
        return list;
    }
    static std::atomic<int> &count()
    {
        static std::atomic<int> value{0};
        return value;
    }

    // Only async-signal-safe calls from here.
    static void onFatalSignal(int signal)
    {
        for (int i = count().load() - 1; i >= 0; --i)
            ::kill(pids()[i], SIGKILL);
        count().store(0);
        for (std::size_t i = 0; i < fatalSignals.size(); ++i)
            if (fatalSignals[i] == signal)
                ::sigaction(signal, &previous()[i], nullptr);
        ::raise(signal);
    }

    QList<ProcessId> _processes;
};
