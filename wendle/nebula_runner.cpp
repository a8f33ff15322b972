/*
 * Runs a single Nebula child on the configuration file kept in the state folder, and keeps a
 * size-capped copy of its merged output. start first writes the configuration owner-only, while
 * startStored reuses the file already there. Both call stop before launch, so at most one child
 * runs at a time. launch finds the program, routes output signals into append and waits for the
 * process to start. stop sends terminate and then kill, and the destructor calls stop. The log is
 * cleared at each launch but kept after stop.
 */
#include "nebula_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace wendle {

namespace {

// Serves as the start timeout and as each of the two waits in stop, so a stop can block for about
// ten seconds.
constexpr int stopGraceMs = 5000;

// The program named in the settings, else the one on PATH.
std::optional<QString> findNebula(const StateFolder &folder, QString *error)
{
    // A path set in the settings wins outright: if it is invalid, the result is an error rather
    // than a fallback to the PATH search.
    const QString named = Settings::load(folder).nebula;
    if (!named.isEmpty()) {
        const QFileInfo info(named);
        // A bare name such as "nebula" fails isAbsolute, so it is reported as not executable even
        // when PATH holds a program by that name.
        if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()) {
            *error = QStringLiteral("The Nebula program set in %1 is not an executable file: %2")
                         .arg(folder.settingsFile(), named);
            return std::nullopt;
        }
        return named;
    }
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nebula"));
    if (found.isEmpty()) {
        *error = QStringLiteral("Nebula was not found on PATH; install it or set \"nebula\" in ")
                 + folder.settingsFile();
        return std::nullopt;
    }
    return found;
}

} // namespace

NebulaRunner::NebulaRunner(StateFolder folder, qsizetype logLimit)
    : _folder(std::move(folder)), _logLimit(logLimit)
{
}

NebulaRunner::~NebulaRunner()
{
    stop();
}

bool NebulaRunner::running() const
{
    // After stop or a failed start, _process is null. A child that exited on its own leaves
    // _process set but NotRunning.
    return _process && _process->state() != QProcess::NotRunning;
}

std::optional<QString> NebulaRunner::start(const QByteArray &configuration)
{
    // Stopping first means no child is running when its file is replaced. If the write fails,
    // nothing is launched and the previous log stays.
    stop();
    QString error;
    if (!writeOwnerOnly(_folder.configFile(), configuration, &error))
        return error;
    return launch();
}

std::optional<QString> NebulaRunner::startStored()
{
    // This check comes before stop, so asking with nothing stored leaves a running child
    // untouched.
    if (!QFileInfo(_folder.configFile()).isFile())
        return QStringLiteral("No configuration has been stored yet");
    stop();
    return launch();
}

std::optional<QString> NebulaRunner::launch()
{
    // The log is cleared before the program lookup, so a lookup failure leaves a log holding only
    // its own error line.
    _log.clear();
    QString error;
    const auto program = findNebula(_folder, &error);
    if (!program) {
        append(QByteArray("wendle: ") + error.toUtf8() + '\n');
        return error;
    }

    _process = std::make_unique<QProcess>();
    _process->setProgram(*program);
    _process->setArguments({QStringLiteral("-config"), _folder.configFile()});
    _process->setWorkingDirectory(_folder.path());
    _process->setProcessChannelMode(QProcess::MergedChannels);
    // Gives the child no input to read.
    _process->setStandardInputFile(QProcess::nullDevice());
    // Nebula must not outlive the service, even one that is killed outright.
    const pid_t parent = ::getpid();
    // The lambda runs in the forked child before exec. Parent is captured before the fork, because
    // getpid there would return the child's pid. If the parent died before prctl took effect, the
    // death signal would never come, so the getppid check exits at once instead.
    _process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    QProcess *process = _process.get();
    // The process is the context object, so these connections go away with it when _process is
    // reset.
    QObject::connect(process, &QProcess::readyRead, process, [this, process] { append(process->readAll()); });
    // Reads the remaining bytes before the exit note, so the note follows the child's last output.
    // Termination by signal is a CrashExit and logs "stopped" rather than a code.
    QObject::connect(process, &QProcess::finished, process, [this, process](int code, QProcess::ExitStatus status) {
        append(process->readAll());
        append(status == QProcess::NormalExit
                   ? QByteArray("wendle: nebula exited with code ") + QByteArray::number(code) + '\n'
                   : QByteArray("wendle: nebula was stopped\n"));
    });

    append(QByteArray("wendle: starting ") + program->toUtf8() + " -config " + _folder.configFile().toUtf8() + '\n');
    _process->start();
    // On failure _process is reset, so running() reads false and stop has nothing to do.
    if (!_process->waitForStarted(stopGraceMs)) {
        error = QStringLiteral("Could not start %1: %2").arg(*program, _process->errorString());
        append(QByteArray("wendle: ") + error.toUtf8() + '\n');
        _process.reset();
        return error;
    }
    return std::nullopt;
}

void NebulaRunner::stop()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(stopGraceMs)) {
            _process->kill();
            _process->waitForFinished(stopGraceMs);
        }
    }
    // Lines of this run stay readable until the next start.
    _process.reset();
}

void NebulaRunner::append(const QByteArray &data)
{
    _log += data;
    if (_log.size() <= _logLimit)
        return;
    // Cut whole lines from the front, so no line is shown half.
    qsizetype cut = _log.size() - _logLimit;
    // The search starts one byte before the cut, so a newline that is the last byte to drop still
    // counts. Example: limit 10, log "abc\ndefghijkl\n" (14 bytes): cut is 4, the newline is found
    // at 3, cut stays 4, and exactly "defghijkl\n" remains.
    const qsizetype newline = _log.indexOf('\n', cut - 1);
    // With no newline after the cut point, the whole log is dropped rather than left with a
    // partial line.
    cut = newline < 0 ? _log.size() : newline + 1;
    _log.remove(0, cut);
}

} // namespace wendle
