// Start with the OS: the preferences flag "auto_start_with_os" and the
// launch-at-login entry that the flag's switch writes and removes.

#include "services/config_service.h"

#include "console.h"
#include "errors.h"
#include "platform/launch_at_login.h"

#include <QSettings>

namespace {

// Both the getter and the setter use this preferences key, so renaming it leaves any value stored
// under the old name unread.
const QString autoStartKey = QStringLiteral("auto_start_with_os");
// The entry's name, as the OS's list of startup apps shows it.
const QString appName = QStringLiteral("Pellar Grove");

} // namespace

QCoro::Task<bool> ConfigService::getAutoStartWithOS()
{
    QSettings settings;
    // An unreadable store counts as off rather than failing: the error is only logged and false is
    // returned, so callers never see an exception here.
    if (settings.status() != QSettings::NoError) {
        console::line(QStringLiteral("Error getting auto-start setting: ")
                      + PlatformError(QStringLiteral("The preferences store could not be read: %1").arg(settings.fileName())).text());
        co_return false;
    }
    const QVariant stored = settings.value(autoStartKey);
    if (!stored.isValid())
        co_return false;
    // The store keeps texts; only a real boolean counts.
    const QString text = stored.toString();
    // A bool comes back as written, and the text "true" or "false" as a text-based store returns
    // it; anything else, such as "1" or "yes", is logged and read as false.
    if (stored.typeId() == QMetaType::Bool)
        co_return stored.toBool();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        co_return text == QLatin1String("true");
    console::line(QStringLiteral("Error getting auto-start setting: ")
                  + TypeError(QStringLiteral("stored value \"%1\" is not a boolean").arg(text)).text());
    co_return false;
}

QCoro::Task<void> ConfigService::setAutoStartWithOS(bool enabled)
{
    try {
        {
            // The inner block ends the QSettings object before the launch-at-login step, so the
            // flag is synced and checked first; a failed write skips the OS entry entirely.
            QSettings settings;
            settings.setValue(autoStartKey, enabled);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                throw PlatformError(QStringLiteral("The preferences store could not be written: %1").arg(settings.fileName()));
        }
        if (enabled)
            launchAtLogin().enable();
        else
            launchAtLogin().disable();
    } catch (...) {
        // Whichever step threw, the cause is logged and rethrown as one GeneralError type carrying
        // the cause's text.
        const QString cause = errorText(std::current_exception());
        console::line(QStringLiteral("Error setting auto-start: ") + cause);
        throw GeneralError(QStringLiteral("Failed to set auto-start: ") + cause);
    }
    co_return;
}

QCoro::Task<void> ConfigService::initializeLaunchAtStartup(QString executablePath)
{
    try {
        // Only hands over the name and the path; a failure is logged and swallowed so that startup
        // goes on.
        launchAtLogin().configure(appName, executablePath);
    } catch (...) {
        console::line(QStringLiteral("Error initializing launch at startup: ") + errorText(std::current_exception()));
    }
    co_return;
}
