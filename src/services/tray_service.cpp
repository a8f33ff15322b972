/*
 * Drives the tray icon, tooltip, context menu and connection notifications from a cached copy of
 * the controller's state. The constructor only records that state and subscribes to the
 * notification facility's signals; initialize() then sets up notifications, the icon and the menu
 * in that order. updateState() compares each field, raises a notification when the connected flag
 * flips, and redraws the icon and menu when anything changed. Each notification gets a random
 * identifier mapped to its title, which the shown, clicked and closed handlers look up; a click
 * reopens the window. Coroutines hold a QPointer to the object and stop after a suspension if it
 * was destroyed.
 */
#include "services/tray_service.h"

#include "assets.h"
#include "console.h"
#include "errors.h"
#include "platform/window_facility.h"
#include "timing.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QUuid>

using namespace std::chrono_literals;

namespace {
// The name leads the tooltip and is passed to the notification set-up.
const QString kAppName = QStringLiteral("Pellar Grove");
const QString kIconFile = QStringLiteral("assets/images/tray.ico");

// Text of the exception currently being handled; it is only meaningful inside a catch block, which
// is where every caller uses it.
QString currentErrorText()
{
    return errorText(std::current_exception());
}
} // namespace

TrayService::TrayService(TrayFacility &tray, NotificationFacility &notifications, WindowFacility &window,
                         Callbacks callbacks, State state, QObject *parent)
    : QObject(parent),
      onConnect(std::move(callbacks.onConnect)),
      onDisconnect(std::move(callbacks.onDisconnect)),
      onShowWindow(std::move(callbacks.onShowWindow)),
      onQuit(std::move(callbacks.onQuit)),
      onLog(std::move(callbacks.onLog)),
      _isConnected(state.isConnected),
      _isConnecting(state.isConnecting),
      _status(std::move(state.status)),
      _siteName(std::move(state.siteName)),
      _hasConfig(state.hasConfig),
      _tray(tray),
      _notifications(notifications),
      _window(window)
{
    // Every callback must be set, because the handlers call them without checking.
    Q_ASSERT(onConnect && onDisconnect && onShowWindow && onQuit && onLog);
    // Connected with this as context, so the signals stop reaching the handlers once the object is
    // destroyed.
    connect(&_notifications, &NotificationFacility::shown, this, &TrayService::_onNotificationShown);
    connect(&_notifications, &NotificationFacility::clicked, this, &TrayService::_onNotificationClicked);
    connect(&_notifications, &NotificationFacility::closed, this, &TrayService::_onNotificationClosed);
}

QCoro::Task<> TrayService::initialize()
{
    QPointer<TrayService> self(this);
    try {
        // Leaves the window and the platform a moment to settle first.
        co_await QCoro::sleepFor(timing::scaled(500ms));
        // The object may be destroyed while suspended; the QPointer is null then, and the
        // remaining steps, which touch members, are skipped.
        if (!self)
            co_return;
        co_await _initializeNotifications();
        if (!self)
            co_return;
        // _setTrayIcon rethrows, so a failed icon also skips the menu and the success line; the
        // catch below only logs.
        co_await _setTrayIcon();
        if (!self)
            co_return;
        co_await updateTrayMenu();
        if (!self)
            co_return;
        onLog(QStringLiteral("System tray initialized"));
    } catch (...) {
        console::line(QStringLiteral("Failed to initialize tray: ") + currentErrorText());
    }
}

void TrayService::updateState(bool hasConfig, bool isConnected, bool isConnecting, const QString &siteName,
                              const QString &status)
{
    // Each field is compared separately, and the icon and menu are redrawn once at the end if any
    // differed; a change of the status text alone still redraws both.
    bool changed = false;
    if (isConnected != _isConnected) {
        _isConnected = isConnected;
        changed = true;
        // The site name is still the one held before this call.
        QString title;
        QString body;
        if (isConnected) {
            title = QStringLiteral("VPN Connected");
            body = _siteName.isEmpty() ? QStringLiteral("VPN connection established")
                                       : QStringLiteral("Connected to ") + _siteName;
        } else {
            title = QStringLiteral("VPN Disconnected");
            body = QStringLiteral("VPN connection closed");
        }
        // The notification, icon and menu tasks are started and not awaited, so this method
        // returns without waiting for them.
        _showSimpleNotification(title, body);
    }
    if (isConnecting != _isConnecting) {
        _isConnecting = isConnecting;
        changed = true;
    }
    if (status != _status) {
        _status = status;
        changed = true;
    }
    if (siteName != _siteName) {
        _siteName = siteName;
        changed = true;
    }
    if (hasConfig != _hasConfig) {
        _hasConfig = hasConfig;
        changed = true;
    }
    if (changed) {
        updateTrayIcon();
        updateTrayMenu();
    }
}

QList<TrayMenuItem> TrayService::menuItems() const
{
    QList<TrayMenuItem> items;
    // Layout: status, the site when known, separator, a connection toggle or a no-configuration
    // line, separator, show window, quit. The informational lines carry false in the last field.
    items.append({QStringLiteral("status"), TrayMenuItem::Normal, QStringLiteral("Status: ") + _status, false});
    if (!_siteName.isEmpty())
        items.append({QStringLiteral("site"), TrayMenuItem::Normal, QStringLiteral("Site: ") + _siteName, false});
    items.append({QString(), TrayMenuItem::Separator, QString(), false});
    if (_hasConfig) {
        QString label;
        // While a transition is pending, the toggle carries false and its label is derived from
        // the old connected flag: connecting while connected reads Disconnecting....
        if (_isConnecting)
            label = _isConnected ? QStringLiteral("Disconnecting...") : QStringLiteral("Connecting...");
        else
            label = _isConnected ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
        items.append({QStringLiteral("toggle_connection"), TrayMenuItem::Normal, label, !_isConnecting});
    } else {
        items.append({QStringLiteral("no_config"), TrayMenuItem::Normal, QStringLiteral("No configuration loaded"),
                      false});
    }
    items.append({QString(), TrayMenuItem::Separator, QString(), false});
    items.append({QStringLiteral("show_window"), TrayMenuItem::Normal, QStringLiteral("Show Window"), true});
    items.append({QStringLiteral("quit"), TrayMenuItem::Normal, QStringLiteral("Quit"), true});
    return items;
}

QString TrayService::toolTip() const
{
    QString text = kAppName + QStringLiteral(" - ") + _status;
    if (!_siteName.isEmpty())
        text += QStringLiteral(" (") + _siteName + QLatin1Char(')');
    return text;
}

// Rebuilds the whole menu from menuItems() each time; there is no suspension, so the menu is set
// before the task returns.
QCoro::Task<> TrayService::updateTrayMenu()
{
    try {
        _tray.setContextMenu(menuItems());
    } catch (...) {
        console::line(QStringLiteral("Failed to update tray menu: ") + currentErrorText());
    }
    co_return;
}

QCoro::Task<> TrayService::updateTrayIcon()
{
    QPointer<TrayService> self(this);
    try {
        co_await _setTrayIcon();
        if (!self)
            co_return;
        // The tooltip is refreshed only after the icon was set; a failure there leaves the old
        // tooltip in place.
        _tray.setToolTip(toolTip());
    } catch (...) {
        console::line(QStringLiteral("Failed to update tray icon: ") + currentErrorText());
    }
}

QCoro::Task<> TrayService::_setTrayIcon()
{
    try {
        _tray.setIcon(assets::path(kIconFile));
    } catch (...) {
        console::line(QStringLiteral("Failed to set tray icon: ") + currentErrorText());
        throw;
    }
    co_return;
}

// Only these three keys act; status, site, no_config and separators are ignored. The toggle
// decides by the cached connected flag, not by the label shown.
void TrayService::handleMenuItemClick(const TrayMenuItem &item)
{
    if (item.key == QLatin1String("toggle_connection")) {
        if (_isConnected)
            onDisconnect();
        else
            onConnect();
    } else if (item.key == QLatin1String("show_window")) {
        onShowWindow();
    } else if (item.key == QLatin1String("quit")) {
        onQuit();
    }
}

QCoro::Task<> TrayService::showWindow()
{
    try {
        _window.showWindow();
        _window.focusWindow();
    } catch (...) {
        console::line(QStringLiteral("Failed to show window: ") + currentErrorText());
    }
    co_return;
}

// Only destroys the window; a failure is logged and not rethrown.
QCoro::Task<> TrayService::quitApp()
{
    try {
        _window.destroyWindow();
    } catch (...) {
        console::line(QStringLiteral("Error during app quit: ") + currentErrorText());
    }
    co_return;
}

QCoro::Task<> TrayService::_initializeNotifications()
{
    // Errors are logged and not rethrown, so the flag stays false and the next notification tries
    // the set-up again.
    if (_notificationsReady)
        co_return;
    QPointer<TrayService> self(this);
    try {
        // Windows toasts need the application's shortcut; the facility makes it when missing.
        // Named for the same GCC 12 reason as in _showSimpleNotification.
        auto setup = _notifications.setup(kAppName, ShortcutPolicy::RequiredAndCreated);
        co_await setup;
        // Another caller may have finished the same set-up meanwhile.
        if (!self || _notificationsReady)
            co_return;
        _notificationsReady = true;
        onLog(QStringLiteral("Notifications initialized successfully"));
    } catch (...) {
        console::line(QStringLiteral("Failed to initialize notifications: ") + currentErrorText());
    }
}

QCoro::Task<> TrayService::_showSimpleNotification(QString title, QString body)
{
    QPointer<TrayService> self(this);
    QString id;
    try {
        onLog(QStringLiteral("NOTIFICATION: ") + title + QStringLiteral(" - ") + body);
        if (!_notificationsReady) {
            co_await _initializeNotifications();
            if (!self)
                co_return;
        }
        // The title is recorded before showing, so the shown event, which may arrive during the
        // await, can already find it.
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        _notificationTitles.insert(id, title);
        // A named task, not a temporary inside co_await: GCC 12 miscompiles
        // temporaries there and corrupted this very text.
        auto shown = _notifications.show(DesktopNotification{id, title, QString(), body, false});
        co_await shown;
        if (!self)
            co_return;
        console::line(QStringLiteral("Notification shown successfully"));
    } catch (...) {
        // On failure the entry is dropped again, but only while the object still exists; otherwise
        // the map is already gone with it.
        if (self && !id.isEmpty())
            _notificationTitles.remove(id);
        console::line(QStringLiteral("Failed to show notification: ") + currentErrorText());
    }
}

void TrayService::_onNotificationShown(const QString &id)
{
    const auto found = _notificationTitles.constFind(id);
    if (found != _notificationTitles.constEnd())
        console::line(QStringLiteral("Notification shown: ") + *found);
}

void TrayService::_onNotificationClicked(const QString &id)
{
    const auto found = _notificationTitles.constFind(id);
    if (found == _notificationTitles.constEnd())
        return;
    console::line(QStringLiteral("Notification clicked: ") + *found);
    onShowWindow();
}

void TrayService::_onNotificationClosed(const QString &id, NotificationCloseReason reason)
{
    // take() both removes the entry and yields a null text for an unknown identifier, which is how
    // closures of notifications this object did not record are ignored.
    const QString title = _notificationTitles.take(id);
    if (!title.isNull())
        console::line(QStringLiteral("Notification closed: ") + title + QStringLiteral(" - ")
                      + closeReasonText(reason));
}
