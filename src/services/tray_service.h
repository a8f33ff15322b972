#pragma once

#include "platform/notification_facility.h"
#include "platform/tray_facility.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class WindowFacility;

// The client's presence in the notification area: icon, tooltip, context
// menu and the notifications when the tunnel comes up or goes down. It keeps
// a copy of the controller's connection state and reaches the controller only
// through the callbacks. The facilities must outlive it.
class TrayService : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void()> onConnect;
        std::function<void()> onDisconnect;
        std::function<void()> onShowWindow;
        std::function<void()> onQuit;
        std::function<void(const QString &)> onLog;
    };

    // The controller's state at the moment of construction.
    struct State
    {
        bool isConnected = false;
        bool isConnecting = false;
        QString status;
        QString siteName;
        bool hasConfig = false;
    };

    // No side effects: nothing is shown before initialize().
    TrayService(TrayFacility &tray, NotificationFacility &notifications, WindowFacility &window,
                Callbacks callbacks, State state, QObject *parent = nullptr);

    // Waits 500 ms, then sets up notifications, the icon and the menu. Never fails.
    QCoro::Task<> initialize();
    // Takes over a changed state; refreshes the tray and announces a change of
    // the connected flag. Returns at once.
    void updateState(bool hasConfig, bool isConnected, bool isConnecting, const QString &siteName,
                     const QString &status);
    QCoro::Task<> updateTrayMenu();
    QCoro::Task<> updateTrayIcon();
    // Routes a menu click by the item's key; the callback runs before this returns.
    void handleMenuItemClick(const TrayMenuItem &item);
    QCoro::Task<> showWindow();
    QCoro::Task<> quitApp();

    // The menu and tooltip for the current state.
    QList<TrayMenuItem> menuItems() const;
    QString toolTip() const;

    bool isConnected() const { return _isConnected; }
    bool isConnecting() const { return _isConnecting; }
    const QString &status() const { return _status; }
    const QString &siteName() const { return _siteName; }
    bool hasConfig() const { return _hasConfig; }
    bool notificationsReady() const { return _notificationsReady; }

    const std::function<void()> onConnect;
    const std::function<void()> onDisconnect;
    const std::function<void()> onShowWindow;
    const std::function<void()> onQuit;
    const std::function<void(const QString &)> onLog;

private:
    QCoro::Task<> _setTrayIcon();
    QCoro::Task<> _initializeNotifications();
    QCoro::Task<> _showSimpleNotification(QString title, QString body);

    void _onNotificationShown(const QString &id);
    void _onNotificationClicked(const QString &id);
    void _onNotificationClosed(const QString &id, NotificationCloseReason reason);

    bool _isConnected;
    bool _isConnecting;
    QString _status;
    QString _siteName;
    bool _hasConfig;
    bool _notificationsReady = false;

    TrayFacility &_tray;
    NotificationFacility &_notifications;
    WindowFacility &_window;
    // Titles of the notifications still on screen, by identifier, for their event lines.
    QHash<QString, QString> _notificationTitles;
};
