/*
 * Talks to the freedesktop notification server over D-Bus. setup() subscribes to the server's
 * ActionInvoked and NotificationClosed signals, then checks with GetServerInformation that a
 * server answers before marking itself ready. show() sends Notify and records the server's number
 * against the client's own id in _idsByServerId. The two slots use that map to turn later events
 * back into clicked() and closed(). Every outgoing call is built by _call(), which also decides
 * whether the bus may start a server.
 */
#include "platform/notifications_linux.h"

#include "errors.h"

#include <QCoro/QCoroDBus>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action every server invokes when the notification body is clicked.
const QString kDefaultAction = QStringLiteral("default");
} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, Activation activation, QObject *parent)
    : NotificationFacility(parent), _bus(std::move(bus)), _activation(activation)
{
}

QDBusMessage FreedesktopNotifications::_call(const QString &method) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // With Forbidden the bus may not start an installed server that is not running, so only a
    // server already on the bus can answer.
    message.setAutoStartService(_activation == Activation::Allowed);
    return message;
}

QCoro::Task<> FreedesktopNotifications::setup(QString appName, ShortcutPolicy)
{
    if (_ready)
        co_return;
    if (!_bus.isConnected())
        throw PlatformError(QStringLiteral("No session bus: ") + _bus.lastError().message());

    // Subscribe before the first notification can exist, so no event is missed.
    if (!_subscribed) {
        // Kept in _subscribed so that a setup() retried after a failed server check does not
        // subscribe a second time.
        _subscribed = _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                   SLOT(_onActionInvoked(uint, QString)))
            && _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                            SLOT(_onNotificationClosed(uint, uint)));
        if (!_subscribed)
            throw PlatformError(QStringLiteral("Cannot subscribe to notification events: ")
                                + _bus.lastError().message());
    }

    // The object may be deleted while the call is awaited; the guard lets the coroutine end
    // without touching freed members.
    QPointer<FreedesktopNotifications> self(this);
    const QDBusPendingCall call = _bus.asyncCall(_call(QStringLiteral("GetServerInformation")));
    const QDBusMessage reply = co_await call;
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw PlatformError(QStringLiteral("No notification server answers: ") + reply.errorMessage());
    // _appName and _ready change only after a proper reply, so a failed check leaves the facility
    // unready and setup() can be called again.
    _appName = appName;
    _ready = true;
}

QCoro::Task<> FreedesktopNotifications::show(DesktopNotification notification)
{
    if (!_ready)
        throw StateError(QStringLiteral("Notifications have not been set up"));

    // The protocol has no subtitle; it leads the body when there is one.
    QString body = notification.body;
    if (!notification.subtitle.isEmpty())
        body = notification.subtitle + QLatin1Char('\n') + body;
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), notification.silent);

    QDBusMessage message = _call(QStringLiteral("Notify"));
    message << _appName                                          // app_name
            << uint(0)                                           // replaces_id: a new one
            << QString()                                         // app_icon
            << notification.title                                // summary
            << body                                              // body
            << QStringList{kDefaultAction, QString()}            // a click reaches us, no buttons
            << hints                                             // hints
            << int(-1);                                          // the server's own time-out

    QPointer<FreedesktopNotifications> self(this);
    const QDBusPendingCall call = _bus.asyncCall(message);
    const QDBusMessage reply = co_await call;
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw PlatformError(QStringLiteral("The notification server refused the notification: ")
                            + reply.errorMessage());
    // The reply's first argument is the server's own number, for instance 7, stored against the
    // client's id so that a later event carrying 7 maps back to it.
    _idsByServerId.insert(reply.arguments().constFirst().toUInt(), notification.id);
    emit shown(notification.id);
}

void FreedesktopNotifications::_onActionInvoked(uint serverId, const QString &actionKey)
{
    const auto found = _idsByServerId.constFind(serverId);
    // Signals for numbers not in the map, such as other programs' notifications, and actions other
    // than the default one are ignored.
    if (found != _idsByServerId.constEnd() && actionKey == kDefaultAction)
        emit clicked(*found);
}

void FreedesktopNotifications::_onNotificationClosed(uint serverId, uint reason)
{
    // take() removes the entry, so each server number yields at most one closed(); an unknown
    // number gives an empty id and is dropped.
    const QString id = _idsByServerId.take(serverId);
    if (id.isEmpty())
        return;
    // The specification's reason codes: 1 expired, 2 dismissed by the user; 3 (closed by a call)
    // and 4 (undefined) become Other.
    switch (reason) {
    case 1:
        emit closed(id, NotificationCloseReason::TimedOut);
        break;
    case 2:
        emit closed(id, NotificationCloseReason::DismissedByUser);
        break;
    default:
        emit closed(id, NotificationCloseReason::Other);
        break;
    }
}

std::unique_ptr<NotificationFacility> createPlatformNotifications(QtTrayFacility &, QObject *parent)
{
    // The tray is not used here; the bus may start a server on demand.
    return std::make_unique<FreedesktopNotifications>(QDBusConnection::sessionBus(),
                                                      FreedesktopNotifications::Activation::Allowed, parent);
}
