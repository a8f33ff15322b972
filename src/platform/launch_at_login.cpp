/*
 * Checks and stores the entry's name and absolute executable path, then sends enable() and
 * disable() through a configured check to the OS-specific _register and _unregister.
 * launchAtLogin() builds a single facility on its first call.
 */
#include "platform/launch_at_login.h"

#include "errors.h"

#include <QDir>

void LaunchAtLogin::configure(const QString &appName, const QString &executablePath)
{
    if (appName.isEmpty())
        throw GeneralError(QStringLiteral("Launch at login needs an application name"));
    // The OS starts the entry from no particular folder, so a relative path
    // would run whatever happens to lie there.
    if (executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath))
        throw GeneralError(QStringLiteral("Launch at login needs the executable's full path, not \"%1\"").arg(executablePath));
    // Both fields are assigned only after both checks pass, so a rejected call leaves the earlier
    // configuration intact.
    _appName = appName;
    _executablePath = executablePath;
}

void LaunchAtLogin::enable()
{
    _requireConfigured();
    _register(_appName, _executablePath);
}

void LaunchAtLogin::disable()
{
    _requireConfigured();
    _unregister(_appName);
}

void LaunchAtLogin::_requireConfigured() const
{
    if (!isConfigured())
        throw PlatformError(QStringLiteral("Unsupported operation: launch at login has not been configured"));
}

LaunchAtLogin &launchAtLogin()
{
    static const std::unique_ptr<LaunchAtLogin> facility = createPlatformLaunchAtLogin();
    return *facility;
}
