/*
 * Shows notifications as the tray icon's message balloon. setup() checks that the tray can show
 * messages. show() reports the previous message closed as Other, shows the new one and emits
 * shown() at once. A balloon click is reported for the id held in _currentId.
 */
#include "platform/notifications_win.h"

#include "errors.h"
#include "platform/tray_facility_qt.h"

#include <QSystemTrayIcon>

#include <utility>

TrayBalloonNotifications::TrayBalloonNotifications(QSystemTrayIcon *icon, QObject *parent)
    : NotificationFacility(parent), _icon(icon)
{
    // The balloon reports no id, so a click is credited to the most recently shown notification.
    connect(_icon, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!_currentId.isEmpty())
            emit clicked(_currentId);
    });
}

QCoro::Task<> TrayBalloonNotifications::setup(QString, ShortcutPolicy)
{
    // A balloon needs no application shortcut, so the policy has nothing to do.
    if (_ready)
        co_return;
    if (!_icon || !QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        throw PlatformError(QStringLiteral("The system tray cannot show messages"));
    _ready = true;
}

QCoro::Task<> TrayBalloonNotifications::show(DesktopNotification notification)
{
    if (!_ready)
        throw StateError(QStringLiteral("Notifications have not been set up"));
    // setup() checked the tray only once; the icon may have been hidden or deleted since then.
    if (!_icon || !_icon->isVisible())
        throw PlatformError(QStringLiteral("The tray icon is not shown"));

    QString body = notification.body;
    if (!notification.subtitle.isEmpty())
        body = notification.subtitle + QLatin1Char('\n') + body;

    // Swapping first means closed() for the old id is emitted before shown() for the new one.
    const QString previous = std::exchange(_currentId, notification.id);
    if (!previous.isEmpty())
        emit closed(previous, NotificationCloseReason::Other);
    // The balloon has no silent mode of its own: the system decides on its sound.
    _icon->showMessage(notification.title, body, QSystemTrayIcon::Information);
    emit shown(notification.id);
    co_return;
}

std::unique_ptr<NotificationFacility> createPlatformNotifications(QtTrayFacility &tray, QObject *parent)
{
    return std::make_unique<TrayBalloonNotifications>(tray.systemTrayIcon(), parent);
}
