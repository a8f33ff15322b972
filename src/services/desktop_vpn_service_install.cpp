// Keeping the Wendle service installed and current at every start.
#include "services/desktop_vpn_service.h"

#include "assets.h"
#include "errors.h"
#include "timing.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QSysInfo>

using namespace std::chrono_literals;
using Json = DesktopVpnService::Json;

namespace {

// Request method and paths used only to probe the service; only the version path's answer is read.
const QString get = QStringLiteral("GET");
const QString statusPath = QStringLiteral("/status");
const QString versionPath = QStringLiteral("/version");

// Both pauses pass through timing::scaled before sleeping; one comes before the first probe, the
// other after each successful install or update so the freshly started service can answer.
constexpr auto waitBeforeCheck = 1s;
constexpr auto waitAfterInstall = 2s;

// Both callers treat any nonzero exitCode as failure, including the -1 given for a crash.
struct ProgramResult
{
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// Runs the service program directly (no shell), with our own rights,
// environment and working folder, and waits for it without a time limit.
QCoro::Task<ProgramResult> runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!co_await qCoro(process).waitForStarted(-1ms))
        throw PlatformError(QStringLiteral("Could not start %1: %2").arg(program, process.errorString()));
    co_await qCoro(process).waitForFinished(-1ms);

    ProgramResult result;
    // Both streams are read only after the program has finished, and are decoded with the system
    // locale's encoding.
    result.standardOutput = QStringDecoder(QStringDecoder::System).decode(process.readAllStandardOutput());
    result.standardError = QStringDecoder(QStringDecoder::System).decode(process.readAllStandardError());
    // A crash has no exit code of its own; it is a failure all the same.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return result;
}

// Checks run in this order and the first match wins, so stderr containing both -128 and execution
// error yields the cancellation message; unmatched text is passed through after a prefix.
QString installFailureMessage(const QString &standardError)
{
    if (standardError.contains(QLatin1String("-60005")))
        return QStringLiteral("Administrator authentication failed. The password dialog may not have appeared "
                              "properly. Please ensure you have administrator privileges and try again.");
    if (standardError.contains(QLatin1String("-128")))
        return QStringLiteral("User cancelled the administrator authentication.");
    if (standardError.contains(QLatin1String("execution error")))
        return QStringLiteral("Failed to execute with administrator privileges. This may be due to app "
                              "sandboxing or security restrictions.");
    return QStringLiteral("Failed to install service: ") + standardError;
}

} // namespace

QCoro::Task<> DesktopVpnService::_ensureServiceInstalled()
{
    _log(QStringLiteral("Ensuring service is installed and up to date..."));
    // Runs in three steps: probe the status path, install if nothing answers, otherwise compare
    // the reported version with requiredServiceVersion and update when it is missing or lower.
    co_await QCoro::sleepFor(timing::scaled(waitBeforeCheck));

    if (!co_await _isServiceRunning()) {
        _log(QStringLiteral("Service not running, installing..."));
        co_await _installService();
        co_return;
    }

    _log(QStringLiteral("Service found, checking..."));
    // A co_await may not appear inside a catch handler, so a failure only sets this flag and the
    // reinstall happens after the try block.
    bool reinstall = false;
    try {
        const std::optional<int> version = co_await _getRunningServiceVersion();
        // Example: a service reporting 3 is below 4 and gets updated; one whose version text does
        // not parse yields nullopt and is updated too.
        if (!version || *version < requiredServiceVersion) {
            _log(QStringLiteral("Service version outdated (running: %1, current: %2), updating...")
                     .arg(version ? QString::number(*version) : QStringLiteral("null"))
                     .arg(requiredServiceVersion));
            co_await _updateService();
        } else {
            _log(QStringLiteral("Service is up to date (version: %1)").arg(*version));
        }
    } catch (const std::exception &e) {
        _log(QStringLiteral("Could not check service version, attempting to reinstall: ") + errorText(e));
        reinstall = true;
    }
    if (reinstall)
        co_await _installService();
}

// Any answer at all to the status request counts as running and its content is ignored; any
// std::exception from the request means not running.
QCoro::Task<bool> DesktopVpnService::_isServiceRunning()
{
    _log(QStringLiteral("Sending req. to service"));
    try {
        co_await _sendRequest(get, statusPath);
    } catch (const std::exception &e) {
        _log(QStringLiteral("Service not running or not accessible: ") + errorText(e));
        co_return false;
    }
    _log(QStringLiteral("Service is running."));
    co_return true;
}

// Catches internally, so a failed request, a missing or non-text message, or an unparsable number
// is reported as nullopt rather than thrown.
QCoro::Task<std::optional<int>> DesktopVpnService::_getRunningServiceVersion()
{
    try {
        const Json answer = co_await _sendRequest(get, versionPath);
        const auto it = answer.find("message");
        _log(QStringLiteral("Running service version: ")
             + (it == answer.end() ? QStringLiteral("null")
                : it->is_string() ? QString::fromStdString(it->get<std::string>())
                                  : QString::fromStdString(it->dump())));
        if (it == answer.end() || !it->is_string())
            throw TypeError(QStringLiteral("\"message\" member is not text"));
        bool ok = false;
        // Only a base-10 integer after trimming is accepted: " 4 " gives 4, while "4.1" or an
        // empty text gives nullopt.
        const int version = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok, 10);
        co_return ok ? std::optional<int>(version) : std::nullopt;
    } catch (const std::exception &e) {
        _log(QStringLiteral("Error getting service version: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<> DesktopVpnService::_updateService()
{
    const QString program = _getWendleBinary();
    _log(QStringLiteral("Updating wendle service..."));
    // The client's secret goes to the program on its command line, so the installed service can
    // expect the same value that requests send in x-secret.
    const QStringList arguments{QStringLiteral("update"), QStringLiteral("--secret"), _secret};
    const ProgramResult result = co_await runProgram(program, arguments);
    if (result.exitCode != 0) {
        _log(QStringLiteral("Failed to update service: ") + result.standardError);
        throw GeneralError(QStringLiteral("Failed to update service: ") + result.standardError);
    }
    _log(QStringLiteral("Service updated successfully"));
    co_await QCoro::sleepFor(timing::scaled(waitAfterInstall));
}

QCoro::Task<> DesktopVpnService::_installService()
{
    const QString program = _getWendleBinary();
    _log(QStringLiteral("Installing wendle service..."));
    const QStringList arguments{QStringLiteral("install"), QStringLiteral("--secret"), _secret};
    const ProgramResult result = co_await runProgram(program, arguments);
    // Success needs only exit code 0; on failure both streams are logged, but the thrown message
    // is chosen from stderr alone.
    if (result.exitCode == 0) {
        _log(QStringLiteral("Service installed successfully"));
        co_await QCoro::sleepFor(timing::scaled(waitAfterInstall));
        co_return;
    }
    _log(QStringLiteral("Installation failed. Exit code: %1").arg(result.exitCode));
    _log(QStringLiteral("Stdout: ") + result.standardOutput);
    _log(QStringLiteral("Stderr: ") + result.standardError);
    throw GeneralError(installFailureMessage(result.standardError));
}

QString DesktopVpnService::_getWendleBinary() const
{
    // The build's processor, not the machine's: an x64 client on Arm uses amd64.
    const QString arch = QSysInfo::buildCpuArchitecture().contains(QLatin1String("arm"))
                             ? QStringLiteral("arm64") : QStringLiteral("amd64");
#ifdef Q_OS_WIN
    // The name joins platform and architecture, e.g. an Arm build on Windows looks for the
    // windows-arm64 .exe; every other platform gets the linux name.
    const QString name = QStringLiteral("wendle-windows-%1.exe").arg(arch);
#else
    const QString name = QStringLiteral("wendle-linux-%1").arg(arch);
#endif
    // The binary is looked up among the bundled assets and checked before any program runs, so a
    // missing file fails with its full path instead of a start error.
    const QString path = assets::path(QStringLiteral("resources/") + name);
    _log(QStringLiteral("Looking for wendle binary at ") + path);
    if (!QFileInfo(path).isFile()) {
        _log(QStringLiteral("Wendle binary not found at: ") + path);
        throw GeneralError(QStringLiteral("Wendle binary not found at: ") + path);
    }
    return path;
}
