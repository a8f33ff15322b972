#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

// How a notification left the screen.
enum class NotificationCloseReason { TimedOut, DismissedByUser, Other };

// Words for console lines: "timed out", "dismissed by the user", "other reason".
QString closeReasonText(NotificationCloseReason reason);

// Whether the facility needs an application shortcut (Windows toasts are tied
// to one) and may create it. Facilities without such a notion ignore it.
enum class ShortcutPolicy { Ignore, Required, RequiredAndCreated };

struct DesktopNotification
{
    // Fresh and unique per notification; the events below report it.
    QString id;
    QString title;
    QString subtitle;
    QString body;
    bool silent = false;
};

// Desktop notifications ("toasts"). Events are reported per notification
// identifier through the signals.
class NotificationFacility : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // One-time set-up; a repeated call after success returns at once.
    // Throws an AppError when the platform cannot show notifications.
    virtual QCoro::Task<> setup(QString appName, ShortcutPolicy policy) = 0;
    virtual bool isReady() const = 0;

    // Completes once the platform has accepted the notification, after
    // shown() for it. Throws a StateError before a successful setup(), and an
    // AppError when the platform refuses it.
    virtual QCoro::Task<> show(DesktopNotification notification) = 0;

signals:
    void shown(const QString &id);
    void clicked(const QString &id);
    void closed(const QString &id, NotificationCloseReason reason);
};

class QtTrayFacility;

// The platform's notifications. On Windows they are drawn by the tray icon,
// which must outlive them; elsewhere the tray is not used.
std::unique_ptr<NotificationFacility> createPlatformNotifications(QtTrayFacility &tray, QObject *parent = nullptr);
