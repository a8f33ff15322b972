#pragma once

#include <QString>

#include <memory>

// Has the OS start the client when the user logs in: the current user's Run
// registry values on Windows, a freedesktop autostart entry elsewhere. Knows
// nothing of the preferences flag; the entry is written and removed here but
// never read back.
class LaunchAtLogin
{
public:
    virtual ~LaunchAtLogin() = default;

    // Remembers the entry's name and the program it starts; writes nothing.
    // Throws a GeneralError for an empty name or a path that is not absolute,
    // keeping what was configured before.
    void configure(const QString &appName, const QString &executablePath);
    bool isConfigured() const { return !_appName.isEmpty(); }
    const QString &appName() const { return _appName; }
    const QString &executablePath() const { return _executablePath; }

    // Writes the entry, replacing one of the same name, or removes it where
    // present. Throw a PlatformError before configure() (the operation is not
    // supported then) and when the OS refuses; what was done before a failing
    // step stays done.
    void enable();
    void disable();

protected:
    virtual void _register(const QString &appName, const QString &executablePath) = 0;
    virtual void _unregister(const QString &appName) = 0;

private:
    void _requireConfigured() const;

    QString _appName;
    QString _executablePath;
};

// A fresh, unconfigured facility for this OS.
std::unique_ptr<LaunchAtLogin> createPlatformLaunchAtLogin();

// The one the client uses; unconfigured until start-up configures it.
LaunchAtLogin &launchAtLogin();
