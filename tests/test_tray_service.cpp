// The tray service against recording fakes of its facilities: the menu and
// tooltip for each state, the notifications on a change of the connected
// flag, menu routing, and how set-up failures are logged and retried.
#include "assets.h"
#include "console_capture.h"
#include "task_helpers.h"
#include "errors.h"
#include "platform/notification_facility.h"
#include "platform/tray_facility.h"
#include "platform/window_facility.h"
#include "services/tray_service.h"
#include "timing.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <memory>

namespace {

// One shared record of what the fakes were asked, in order.
using Events = QStringList;

// Each call is appended to the shared Events before its argument is stored, so the order of calls
// across all fakes can be checked in one list.
class FakeTray : public TrayFacility
{
public:
    explicit FakeTray(Events &events) : _events(events) {}

    void setIcon(const QString &iconPath) override
    {
        // The event and the path are recorded before the throw, so a failed icon still shows up as
        // "icon".
        _events << QStringLiteral("icon");
        lastIconPath = iconPath;
        if (!iconError.isEmpty())
            throw PlatformError(iconError);
    }
    void setToolTip(const QString &text) override
    {
        _events << QStringLiteral("tooltip");
        toolTip = text;
    }
    void setContextMenu(const QList<TrayMenuItem> &items) override
    {
        _events << QStringLiteral("menu");
        // One whole menu per call, so menus.size() counts the refreshes.
        menus << items;
    }
    void popUpContextMenu() override { _events << QStringLiteral("popup"); }

    QString iconError;
    QString lastIconPath;
    QString toolTip;
    QList<QList<TrayMenuItem>> menus;

private:
    Events &_events;
};

// setup counts every attempt, including failed ones, and sets appName and readiness only on
// success. show throws StateError when not ready, before recording anything, so a dropped
// notification leaves no "show" event.
class FakeNotifications : public NotificationFacility
{
public:
    explicit FakeNotifications(Events &events) : _events(events) {}

    QCoro::Task<> setup(QString appName, ShortcutPolicy) override
    {
        _events << QStringLiteral("setup");
        ++setups;
        if (!setupError.isEmpty())
            throw PlatformError(setupError);
        this->appName = appName;
        _ready = true;
        co_return;
    }
    bool isReady() const override { return _ready; }
    QCoro::Task<> show(DesktopNotification notification) override
    {
        if (!_ready)
            throw StateError(QStringLiteral("not set up"));
        _events << QStringLiteral("show");
        shownList << notification;
        // Emitted with the notification's id, as a real facility does once it has displayed a
        // notification.
        emit shown(notification.id);
        co_return;
    }

    int setups = 0;
    QString setupError;
    QString appName;
    QList<DesktopNotification> shownList;

private:
    Events &_events;
    bool _ready = false;
};

// Keeps its own call list rather than the shared events. With fail set, each call is recorded and
// then throws, so a failing call still shows in calls.
class FakeWindow : public WindowFacility
{
public:
    void showWindow() override { record(QStringLiteral("show")); }
    void focusWindow() override { record(QStringLiteral("focus")); }
    void hideWindow() override { record(QStringLiteral("hide")); }
    void destroyWindow() override { record(QStringLiteral("destroy")); }
    // Ignored and not recorded.
    void setPreventClose(bool) override {}

    QStringList calls;
    bool fail = false;

private:
    void record(const QString &call)
    {
        calls << call;
        if (fail)
            throw GeneralError(QStringLiteral("window gone"));
    }
};

// A menu item as one readable line, so tables and failure output stay short.
QString describe(const TrayMenuItem &item)
{
    if (item.kind == TrayMenuItem::Separator)
        return item.key.isEmpty() && item.label.isEmpty() && !item.enabled ? QStringLiteral("---")
                                                                             : QStringLiteral("--- with data");
    return item.key + QLatin1Char('|') + item.label + (item.enabled ? QStringLiteral("|on") : QStringLiteral("|off"));
}

QStringList describe(const QList<TrayMenuItem> &items)
{
    QStringList lines;
    for (const TrayMenuItem &item : items)
        lines << describe(item);
    return lines;
}

// The same "title|body" form as the notification column, which the test splits again at the first
// bar.
QString describe(const DesktopNotification &n)
{
    return n.title + QLatin1Char('|') + n.body;
}

} // namespace

// Lets State be a QTest data column.
Q_DECLARE_METATYPE(TrayService::State)

class TrayServiceTest : public QObject
{
    Q_OBJECT

    Events events;
    std::unique_ptr<FakeTray> tray;
    std::unique_ptr<FakeNotifications> notes;
    std::unique_ptr<FakeWindow> window;
    std::unique_ptr<ConsoleCapture> console;
    QStringList logged;    // what reached onLog
    QStringList callbacks; // which action callbacks ran
    std::unique_ptr<TrayService> service;

    // Builds the service over the current fakes. The lambdas fill Callbacks in order: connect,
    // disconnect, show window, quit, and the log sink that feeds logged.
    void make(TrayService::State state)
    {
        TrayService::Callbacks cb{
            [this] { callbacks << QStringLiteral("connect"); },
            [this] { callbacks << QStringLiteral("disconnect"); },
            // As the controller wires it.
            [this] {
                callbacks << QStringLiteral("show");
                // Calls back into the service, so this lambda may only run after the constructor
                // has returned. Its window calls are checked straight after a notification click,
                // without being awaited.
                service->showWindow();
            },
            [this] { callbacks << QStringLiteral("quit"); },
            [this](const QString &text) { logged << text; },
        };
        service = std::make_unique<TrayService>(*tray, *notes, *window, cb, state);
    }

    void updateState(const TrayService::State &s)
    {
        service->updateState(s.hasConfig, s.isConnected, s.isConnecting, s.siteName, s.status);
    }

private slots:
    // Shrinks the service's timed waits to a hundredth, so initialize's wait passes quickly.
    void initTestCase() { timing::setScale(0.01); }

    void init()
    {
        events.clear();
        logged.clear();
        callbacks.clear();
        tray = std::make_unique<FakeTray>(events);
        notes = std::make_unique<FakeNotifications>(events);
        window = std::make_unique<FakeWindow>();
        // Started before any service exists, so lines written while the service is built or
        // initialized are captured too.
        console = std::make_unique<ConsoleCapture>();
    }

    void cleanup()
    {
        // The service holds references to the fakes, which init replaces, so it must go before the
        // next test's init. It also goes before the capture, so its last output is still caught.
        service.reset();
        console.reset();
    }

    void menu_data()
    {
        QTest::addColumn<TrayService::State>("state");
        QTest::addColumn<QStringList>("expected");
        // Every menu ends with a separator, Show Window and Quit.
        const QStringList tail{"---", "show_window|Show Window|on", "quit|Quit|on"};

        // Without config there is no site line, and a disabled no_config line takes the toggle's
        // place.
        QTest::newRow("no config") << TrayService::State{false, false, "Disconnected", "", false}
                                   << QStringList{"status|Status: Disconnected|off", "---",
                                                  "no_config|No configuration loaded|off"} + tail;
        QTest::newRow("site, disconnected")
            << TrayService::State{false, false, "Disconnected", "192.168.100.1", true}
            << QStringList{"status|Status: Disconnected|off", "site|Site: 192.168.100.1|off", "---",
                           "toggle_connection|Connect|on"} + tail;
        // Connecting disables the toggle and changes its label; disconnecting does the same.
        QTest::newRow("connecting") << TrayService::State{false, true, "Connecting", "192.168.100.1", true}
                                    << QStringList{"status|Status: Connecting|off", "site|Site: 192.168.100.1|off",
                                                   "---", "toggle_connection|Connecting...|off"} + tail;
        QTest::newRow("connected") << TrayService::State{true, false, "Connected", "192.168.100.1", true}
                                   << QStringList{"status|Status: Connected|off", "site|Site: 192.168.100.1|off",
                                                  "---", "toggle_connection|Disconnect|on"} + tail;
        QTest::newRow("disconnecting")
            << TrayService::State{true, true, "Disconnecting", "192.168.100.1", true}
            << QStringList{"status|Status: Disconnecting|off", "site|Site: 192.168.100.1|off", "---",
                           "toggle_connection|Disconnecting...|off"} + tail;
        // The service's own text, awaiting the handshake.
        QTest::newRow("service says connected, unknown site")
            << TrayService::State{false, true, "connected", "Unknown Site", true}
            << QStringList{"status|Status: connected|off", "site|Site: Unknown Site|off", "---",
                           "toggle_connection|Connecting...|off"} + tail;
        // An empty site drops the site line even though config is loaded.
        QTest::newRow("config without site") << TrayService::State{false, false, "Error", "", true}
                                             << QStringList{"status|Status: Error|off", "---",
                                                            "toggle_connection|Connect|on"} + tail;
    }

    void menu()
    {
        QFETCH(TrayService::State, state);
        QFETCH(QStringList, expected);
        make(state);
        service->updateTrayMenu();
        // Building the service sets no menu by itself, so exactly one menu comes from this call.
        QCOMPARE(tray->menus.size(), 1);
        QCOMPARE(describe(tray->menus.last()), expected);
    }

    void toolTip_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with site") << "Connected" << "192.168.100.1" << "Pellar Grove - Connected (192.168.100.1)";
        QTest::newRow("without site") << "Disconnected" << "" << "Pellar Grove - Disconnected";
    }

    // A changing state refreshes icon, then tooltip, then menu, all from the new state.
    void toolTip()
    {
        QFETCH(QString, status);
        QFETCH(QString, site);
        QFETCH(QString, expected);
        // The starting state differs from the update in every field, so the update is a real
        // change.
        make({false, false, "Starting", "elsewhere", true});
        service->updateState(true, false, false, site, status);
        QCOMPARE(events, (QStringList{"icon", "tooltip", "menu"}));
        QCOMPARE(tray->toolTip, expected);
        QCOMPARE(tray->lastIconPath, assets::path("assets/images/tray.ico"));
        // Asset paths resolve into the bundle's data folder in this build.
        QVERIFY(tray->lastIconPath.endsWith("/data/bundle/assets/images/tray.ico"));
        QCOMPARE(describe(tray->menus.last()).first(), "status|Status: " + status + "|off");
    }

    void failedIconKeepsToolTipButNotMenu()
    {
        make({false, false, "Disconnected", "", true});
        tray->iconError = "no icon";
        service->updateState(true, false, true, "", "Connecting");
        // setIcon threw, so the tooltip step was skipped, but the menu was still set.
        QCOMPARE(events, (QStringList{"icon", "menu"}));
        QVERIFY(tray->toolTip.isEmpty());
        // The icon setter and the update each log their own line.
        QCOMPARE(console->lines(), (QStringList{"Failed to set tray icon: PlatformException: no icon",
                                                "Failed to update tray icon: PlatformException: no icon"}));
    }

    void notificationOnConnectedChange_data()
    {
        QTest::addColumn<TrayService::State>("before");
        QTest::addColumn<TrayService::State>("after");
        QTest::addColumn<QString>("notification"); // "title|body", or empty for none
        QTest::addColumn<bool>("refreshed");
        // The two states differ only in the connected flag and the status text.
        const TrayService::State down{false, false, "Disconnected", "192.168.100.1", true};
        const TrayService::State up{true, false, "Connected", "192.168.100.1", true};

        QTest::newRow("unchanged") << up << up << "" << false;
        // A new status text alone refreshes the menu but sends no notification, because the
        // connected flag did not change.
        QTest::newRow("status text only") << up << TrayService::State{true, false, "connected", "192.168.100.1", true}
                                          << "" << true;
        // Starting to connect does not change the connected flag either, so again a refresh
        // without a notification.
        QTest::newRow("connecting only") << down << TrayService::State{false, true, "Disconnected", "192.168.100.1", true}
                                         << "" << true;
        QTest::newRow("up") << down << up << "VPN Connected|Connected to 192.168.100.1" << true;
        QTest::newRow("up, no site held") << TrayService::State{false, true, "Connecting", "", true} << up
                                          << "VPN Connected|VPN connection established" << true;
        QTest::newRow("up, site replaced") << TrayService::State{false, true, "Connecting", "10.0.0.1", true} << up
                                           << "VPN Connected|Connected to 10.0.0.1" << true;
        QTest::newRow("up, unknown site") << TrayService::State{false, true, "connected", "Unknown Site", true}
                                          << TrayService::State{true, false, "Connected", "Unknown Site", true}
                                          << "VPN Connected|Connected to Unknown Site" << true;
        QTest::newRow("down") << up << down << "VPN Disconnected|VPN connection closed" << true;
    }

    void notificationOnConnectedChange()
    {
        QFETCH(TrayService::State, before);
        QFETCH(TrayService::State, after);
        QFETCH(QString, notification);
        QFETCH(bool, refreshed);
        make(before);
        updateState(after);

        // A refresh of any kind leaves a "menu" event.
        QCOMPARE(events.contains("menu"), refreshed);
        if (notification.isEmpty()) {
            QVERIFY(notes->shownList.isEmpty());
            QVERIFY(logged.isEmpty());
            return;
        }
        QCOMPARE(notes->shownList.size(), 1);
        QCOMPARE(describe(notes->shownList.first()), notification);
        const QString title = notification.section('|', 0, 0);
        const QString body = notification.section('|', 1);
        // The NOTIFICATION line is logged before the success of setup, so setup runs only when the
        // first notification is about to be shown.
        QCOMPARE(logged, (QStringList{"NOTIFICATION: " + title + " - " + body,
                                      "Notifications initialized successfully"}));
        QCOMPARE(notes->appName, "Pellar Grove");
        // Connect and disconnect notifications are not silent.
        QVERIFY(!notes->shownList.first().silent);
        QVERIFY(console->contains("Notification shown: " + title));
        // Each value is found by indexOf, so the "shown" line must come before the success line.
        QVERIFY(console->indexOf("Notification shown: ") < console->indexOf("Notification shown successfully"));

        // The same state again is no change at all.
        events.clear();
        updateState(after);
        // Nothing is set, refreshed or shown again.
        QVERIFY(events.isEmpty());
        QCOMPARE(notes->shownList.size(), 1);
    }

    // Each notification gets its own identifier, and its events are told apart by it.
    void notificationEvents()
    {
        make({false, false, "Disconnected", "", true});
        updateState({true, false, "Connected", "", true});
        // Two changes of the connected flag, so two notifications.
        updateState({false, false, "Disconnected", "", true});
        QCOMPARE(notes->shownList.size(), 2);
        const QString upId = notes->shownList[0].id;
        const QString downId = notes->shownList[1].id;
        QVERIFY(!upId.isEmpty());
        QVERIFY(upId != downId);
        console->clear();

        emit notes->clicked(upId);
        // A click on a known notification logs its title and runs the show callback, which both
        // shows and focuses the window.
        QCOMPARE(console->lines(), QStringList{"Notification clicked: VPN Connected"});
        QCOMPARE(callbacks, QStringList{"show"});
        QCOMPARE(window->calls, (QStringList{"show", "focus"}));

        // Once closed, an id is forgotten, so the later click and close for upId find nothing,
        // just like an id that was never issued.
        emit notes->closed(upId, NotificationCloseReason::DismissedByUser);
        emit notes->closed(downId, NotificationCloseReason::TimedOut);
        // Nothing is known of these any more, or ever was.
        emit notes->clicked(upId);
        emit notes->closed(upId, NotificationCloseReason::Other);
        emit notes->clicked("someone-else");
        QCOMPARE(console->lines(), (QStringList{"Notification clicked: VPN Connected",
                                                "Notification closed: VPN Connected - dismissed by the user",
                                                "Notification closed: VPN Disconnected - timed out"}));
        // The click after the close ran no callback.
        QCOMPARE(callbacks.size(), 1);
    }

    void failedSetupIsRetried()
    {
        // Set before the service exists, so the first setup attempt fails.
        notes->setupError = "no server";
        make({false, false, "Disconnected", "", true});
        await(service->initialize());
        // The failed setup does not stop initialize; the icon and the menu still follow.
        QCOMPARE(events, (QStringList{"setup", "icon", "menu"}));
        QCOMPARE(console->lines(), QStringList{"Failed to initialize notifications: PlatformException: no server"});
        // The tray counts as initialized; only the notifications are not.
        QCOMPARE(logged, QStringList{"System tray initialized"});
        QVERIFY(!service->notificationsReady());

        // The next notification tries again, fails again, and is dropped.
        console->clear();
        updateState({true, false, "Connected", "", true});
        // Setup is retried when the first notification is due. It fails again, so show throws
        // StateError, the service logs it, and the notification is lost.
        QCOMPARE(notes->setups, 2);
        QCOMPARE(console->lines(),
                 (QStringList{"Failed to initialize notifications: PlatformException: no server",
                              "Failed to show notification: StateError: not set up"}));
        QVERIFY(notes->shownList.isEmpty());
        // The menu still follows the new connected state.
        QCOMPARE(describe(tray->menus.last()).at(2), "toggle_connection|Disconnect|on");

        // Once a server answers, the set-up holds and is not repeated.
        notes->setupError.clear();
        updateState({false, false, "Disconnected", "", true});
        // The disconnect triggers the third setup, which succeeds and shows its notification. The
        // reconnect then shows a second one without a fourth setup.
        updateState({true, false, "Connected", "", true});
        QCOMPARE(notes->setups, 3);
        QCOMPARE(notes->shownList.size(), 2);
        QCOMPARE(logged.count("Notifications initialized successfully"), 1);
        QVERIFY(service->notificationsReady());
    }

    void initialize_data()
    {
        QTest::addColumn<QString>("iconError");
        QTest::addColumn<QStringList>("expectedEvents");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<QStringList>("expectedLog");
        // When every step succeeds, the order is setup, icon, menu, and both successes are logged.
        QTest::newRow("all steps") << "" << QStringList{"setup", "icon", "menu"} << QStringList{}
                                   << QStringList{"Notifications initialized successfully", "System tray initialized"};
        // A failing icon ends initialize before the menu, and "System tray initialized" is never
        // logged.
        QTest::newRow("icon fails")
            << "no tray" << QStringList{"setup", "icon"}
            << QStringList{"Failed to set tray icon: PlatformException: no tray",
                           "Failed to initialize tray: PlatformException: no tray"}
            << QStringList{"Notifications initialized successfully"};
    }

    // Waits first, then runs its steps in order; sets no tooltip; a failing icon ends it.
    void initialize()
    {
        QFETCH(QString, iconError);
        QFETCH(QStringList, expectedEvents);
        QFETCH(QStringList, expectedLines);
        QFETCH(QStringList, expectedLog);
        tray->iconError = iconError;
        make({false, false, "Disconnected", "", false});

        auto task = service->initialize();
        // The task has been created, but initialize waits before its first step, so no fake has
        // been called yet.
        QVERIFY(events.isEmpty());
        await(std::move(task));
        QCOMPARE(events, expectedEvents);
        QCOMPARE(console->lines(), expectedLines);
        QCOMPARE(logged, expectedLog);
        QVERIFY(tray->toolTip.isEmpty());
    }

    // The controller may go away while initialize() still waits.
    void destroyedWhileInitializing()
    {
        make({false, false, "Disconnected", "", false});
        // The returned task is dropped at once. The 100 ms wait then lets the scaled delay pass
        // after the service is gone, and no fake may be called.
        service->initialize();
        service.reset();
        QTest::qWait(100);
        QVERIFY(events.isEmpty());
    }

    void menuClickRouting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("toggle while disconnected") << "toggle_connection" << false << false << QStringList{"connect"};
        QTest::newRow("toggle while connected") << "toggle_connection" << true << false << QStringList{"disconnect"};
        // The toggle follows only the connected flag, so connecting while not connected still
        // routes to connect.
        QTest::newRow("toggle while service says connected")
            << "toggle_connection" << false << true << QStringList{"connect"};
        QTest::newRow("show window") << "show_window" << false << false << QStringList{"show"};
        QTest::newRow("quit while connected") << "quit" << true << false << QStringList{"quit"};
        // The info lines and unknown keys route to nothing.
        QTest::newRow("status") << "status" << false << false << QStringList{};
        QTest::newRow("no config") << "no_config" << false << false << QStringList{};
        QTest::newRow("unknown") << "bogus" << true << false << QStringList{};
    }

    void menuClickRouting()
    {
        QFETCH(QString, key);
        QFETCH(bool, connected);
        QFETCH(bool, connecting);
        QFETCH(QStringList, expected);
        make({connected, connecting, "Connected", "", true});
        // The label is ignored; routing goes by key alone.
        service->handleMenuItemClick({key, TrayMenuItem::Normal, "whatever the label said", true});
        QCOMPARE(callbacks, expected);
    }

    void windowOperations()
    {
        make({false, false, "Disconnected", "", true});
        await(service->showWindow());
        await(service->quitApp());
        // showWindow shows and then focuses the window; quitApp destroys it.
        QCOMPARE(window->calls, (QStringList{"show", "focus", "destroy"}));
        QVERIFY(console->lines().isEmpty());

        window->fail = true;
        await(service->showWindow());
        await(service->quitApp());
        // Each failing call is logged and not rethrown, so both awaits return normally.
        QCOMPARE(console->lines(), (QStringList{"Failed to show window: Exception: window gone",
                                                "Error during app quit: Exception: window gone"}));
    }
};

// No GUI application is created; the fakes replace everything that would need one.
QTEST_GUILESS_MAIN(TrayServiceTest)
#include "test_tray_service.moc"
