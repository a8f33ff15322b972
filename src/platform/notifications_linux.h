#pragma once

#include "platform/notification_facility.h"

#include <QDBusConnection>
#include <QHash>

// Notifications through a server of the freedesktop Desktop Notifications
// Specification (org.freedesktop.Notifications on the session bus).
class FreedesktopNotifications : public NotificationFacility
{
    Q_OBJECT
public:
    // Whether a call may make the bus start an installed server that is not
    // running yet. The client allows it; tests forbid it so that only servers
    // they started themselves answer.
    enum class Activation { Allowed, Forbidden };

    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                      Activation activation = Activation::Allowed, QObject *parent = nullptr);

    QCoro::Task<> setup(QString appName, ShortcutPolicy policy) override;
    bool isReady() const override { return _ready; }
    QCoro::Task<> show(DesktopNotification notification) override;

private slots:
    void _onActionInvoked(uint serverId, const QString &actionKey);
    void _onNotificationClosed(uint serverId, uint reason);

private:
    QDBusMessage _call(const QString &method) const;

    QDBusConnection _bus;
    Activation _activation;
    bool _ready = false;
    bool _subscribed = false;
    QString _appName;
    // The server numbers its notifications itself; events come back with its number.
    QHash<uint, QString> _idsByServerId;
};
