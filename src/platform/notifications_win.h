#pragma once

#include "platform/notification_facility.h"

#include <QPointer>

class QSystemTrayIcon;

// Notifications as the tray icon's message balloon, until a native toast
// layer exists. The balloon shows one message at a time and reports neither
// its own end nor a reason, so a message counts as closed when the next one
// replaces it.
class TrayBalloonNotifications : public NotificationFacility
{
    Q_OBJECT
public:
    explicit TrayBalloonNotifications(QSystemTrayIcon *icon, QObject *parent = nullptr);

    QCoro::Task<> setup(QString appName, ShortcutPolicy policy) override;
    bool isReady() const override { return _ready; }
    QCoro::Task<> show(DesktopNotification notification) override;

private:
    QPointer<QSystemTrayIcon> _icon;
    bool _ready = false;
    QString _currentId;
};
