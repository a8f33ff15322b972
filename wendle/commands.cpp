#include "commands.h"

#include "control_api.h"
#include "http.h"
#include "nebula_runner.h"
#include "state_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wendle {

namespace {

constexpr int answerWaitMs = 20000;
constexpr int stopWaitMs = 10000;
constexpr int killWaitMs = 3000;

// Lines for people go to standard error, unbuffered: the client shows it when
// a command fails, and a detached service writes it to its log file.
void say(const QString &text)
{
    std::fprintf(stderr, "wendle: %s\n", text.toLocal8Bit().constData());
}

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop,
// so Nebula is stopped and the pid record removed.
bool quitOnSignals(QString *error)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        *error = QStringLiteral("cannot set up signal handling");
        return false;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

// Both loopback addresses, since the client asks for "localhost". A machine
// without IPv6 has no ::1; anything else in the way there is an error, as a
// stranger would then be answering for "localhost".
bool listenLoopback(HttpServer &server, QString *error)
{
    const QString port = QString::number(servicePort);
    QString reason;
    if (!server.listen(QHostAddress::LocalHost, servicePort, &reason)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port, reason);
        return false;
    }
    QAbstractSocket::SocketError code = QAbstractSocket::UnknownSocketError;
    if (!server.listen(QHostAddress::LocalHostIPv6, servicePort, &reason, &code)
        && code != QAbstractSocket::UnsupportedSocketOperationError
        && code != QAbstractSocket::SocketAddressNotAvailableError) {
        *error = QStringLiteral("cannot listen on [::1]:%1: %2").arg(port, reason);
        return false;
    }
    return true;
}

QByteArray readSecret(const StateFolder &folder)
{
    return readSmall(folder.secretFile(), 4096).value_or(QByteArray()).trimmed();
}

// Stops the service the pid record names, if it still runs: politely, then
// for good. False when it would not go.
bool stopRecorded(const StateFolder &folder, QString *error)
{
    const auto record = ProcessRecord::read(folder.pidFile());
    if (!record || !record->alive()) {
        QFile::remove(folder.pidFile());
        return true;
    }
    auto waitForExit = [&record](int limitMs) {
        QElapsedTimer clock;
        clock.start();
        while (record->alive() && clock.elapsed() < limitMs)
            QThread::msleep(50);
        return !record->alive();
    };
    ::kill(record->pid, SIGTERM);
    if (!waitForExit(stopWaitMs)) {
        ::kill(record->pid, SIGKILL);
        if (!waitForExit(killWaitMs)) {
            *error = QStringLiteral("the running service (pid %1) did not stop").arg(record->pid);
            return false;
        }
    }
    QFile::remove(folder.pidFile());
    return true;
}

// Starts "<this program> run" in a session of its own, its input from
// /dev/null and its output to the log file, inheriting nothing else.
pid_t spawnService(const StateFolder &folder, QString *error)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray log = QFile::encodeName(folder.logFile());
    const int logFd = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(folder.logFile(), QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    const long maxFd = std::max(256L, ::sysconf(_SC_OPEN_MAX));
    char run[] = "run";
    char *const argv[] = {const_cast<char *>(program.constData()), run, nullptr};

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::setsid();
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        for (long fd = 3; fd < maxFd; ++fd)
            ::close(int(fd));
        if (::chdir("/") != 0)
            ::_exit(126);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    const int forkErrno = errno;
    ::close(logFd);
    ::close(nullFd);
    if (pid < 0)
        *error = QStringLiteral("cannot start the service: %1").arg(QString::fromLocal8Bit(strerror(forkErrno)));
    return pid;
}

// One GET /status with the secret, as the client sends it; true on a 200.
bool answersStatus(const QByteArray &secret)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, servicePort);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("GET /status HTTP/1.1\r\nHost: localhost:" + QByteArray::number(servicePort)
                 + "\r\nx-secret: " + secret + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (reply.size() < 64 && socket.waitForReadyRead(2000))
        reply += socket.readAll();
    return reply.startsWith("HTTP/1.1 200 ");
}

QString logTail(const StateFolder &folder)
{
    const QByteArray text = readSmall(folder.logFile(), 1024 * 1024).value_or(QByteArray()).trimmed();
    return QString::fromUtf8(text.right(2000));
}

} // namespace

int run()
{
    ::umask(077);
    const StateFolder folder = StateFolder::locate();
    QString error;
    if (!folder.ensure(&error)) {
        say(error);
        return 1;
    }
    const QByteArray secret = readSecret(folder);
    if (!isAcceptableSecret(secret)) {
        say(QStringLiteral("no usable secret in %1; start the service with \"install --secret S\"")
                .arg(folder.secretFile()));
        return 2;
    }

    NebulaRunner runner(folder);
    ControlApi api(secret, folder, runner);
    HttpServer server([&api](const HttpRequest &request) { return api.handle(request); });
    if (!listenLoopback(server, &error) || !quitOnSignals(&error)) {
        say(error);
        return 1;
    }
    // Written only once the port is ours, so the record always names the
    // service that answers.
    const auto self = ProcessRecord::of(::getpid());
    if (!self || !self->write(folder.pidFile(), &error)) {
        say(self ? error : QStringLiteral("cannot read this process's start time"));
        return 1;
    }
    say(QStringLiteral("serving on localhost:%1 (pid %2), state in %3").arg(servicePort).arg(::getpid()).arg(folder.path()));

    if (Settings::load(folder).autoConnect && QFileInfo(folder.configFile()).isFile()) {
        if (const auto failure = runner.startStored())
            say(QStringLiteral("auto-connect failed: ") + *failure);
        else
            say(QStringLiteral("auto-connect: Nebula started on the stored configuration"));
    }

    QCoreApplication::exec();

    runner.stop();
    // A successor may already have written its own record; leave that one.
    const auto record = ProcessRecord::read(folder.pidFile());
    if (record && record->pid == ::getpid())
        QFile::remove(folder.pidFile());
    say(QStringLiteral("stopped"));
    return 0;
}

int install(const QByteArray &secret)
{
    ::umask(077);
    if (!isAcceptableSecret(secret)) {
        say(QStringLiteral("the secret must be 16 to 256 printable ASCII characters without blanks"));
        return 2;
    }
    const StateFolder folder = StateFolder::locate();
    QString error;
    if (!folder.ensure(&error)) {
        say(error);
        return 1;
    }
    // Two clients starting at once must not replace each other's service
    // halfway; the lock goes with this process.
    const int lock = ::open(QFile::encodeName(folder.path() + QStringLiteral("/install.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        say(QStringLiteral("cannot lock %1/install.lock").arg(folder.path()));
        return 1;
    }
    if (!writeOwnerOnly(folder.secretFile(), secret + '\n', &error) || !stopRecorded(folder, &error)) {
        say(error);
        return 1;
    }
    const pid_t pid = spawnService(folder, &error);
    if (pid < 0) {
        say(error);
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < answerWaitMs) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            say(QStringLiteral("the service stopped at once (%1). Its log, %2:\n%3")
                    .arg(WIFEXITED(status) ? QStringLiteral("exit code %1").arg(WEXITSTATUS(status))
                                           : QStringLiteral("signal %1").arg(WTERMSIG(status)),
                         folder.logFile(), logTail(folder)));
            return 1;
        }
        // Someone else's answer does not count: the record must name ours.
        if (answersStatus(secret)) {
            const auto record = ProcessRecord::read(folder.pidFile());
            if (record && record->pid == pid) {
                std::printf("wendle: the service runs (pid %d) and answers on localhost:%d\n", int(pid),
                            int(servicePort));
                std::fflush(stdout);
                return 0;
            }
        }
        QThread::msleep(100);
    }
    say(QStringLiteral("the service (pid %1) did not answer GET /status on localhost:%2 within %3 seconds. "
                       "Its log, %4:\n%5")
            .arg(pid)
            .arg(servicePort)
            .arg(answerWaitMs / 1000)
            .arg(folder.logFile(), logTail(folder)));
    ::kill(pid, SIGTERM);
    return 1;
}

int stop()
{
    const StateFolder folder = StateFolder::locate();
    const auto record = ProcessRecord::read(folder.pidFile());
    if (!record || !record->alive()) {
        say(QStringLiteral("no service is running"));
        QFile::remove(folder.pidFile());
        return 0;
    }
    QString error;
    if (!stopRecorded(folder, &error)) {
        say(error);
        return 1;
    }
    say(QStringLiteral("stopped the service (pid %1)").arg(record->pid));
    return 0;
}

} // namespace wendle
