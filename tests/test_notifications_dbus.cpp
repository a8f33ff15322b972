// Notifications over D-Bus against a real server: dunst, started here on the
// session bus that the test runner provides, with dunstctl standing in for
// the user's clicks.
#include "console_capture.h"
#include "task_helpers.h"
#include "errors.h"
#include "platform/notifications_linux.h"
#include "platform/window_facility.h"
#include "services/tray_service.h"
#include "timing.h"

#include <QCoro/QCoroTask>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
// The well-known bus name that any notification server claims; the skip check, the start-up wait
// and the clean-up wait all test for it.
constexpr int kLongWait = 15000;

// Tray that ignores every call, so TrayService can be built in a test that has no tray.
class NullTray : public TrayFacility
{
public:
    void setIcon(const QString &) override {}
    void setToolTip(const QString &) override {}
    void setContextMenu(const QList<TrayMenuItem> &) override {}
    void popUpContextMenu() override {}
};

// Window that records only show and focus requests, in order, so the click test can check what the
// notification brought about.
class RecordingWindow : public WindowFacility
{
public:
    void showWindow() override { calls << QStringLiteral("show"); }
    void focusWindow() override { calls << QStringLiteral("focus"); }
    void hideWindow() override {}
    void destroyWindow() override {}
    void setPreventClose(bool) override {}
    QStringList calls;
};

} // namespace

// Lets QFETCH and QVariant::value carry NotificationCloseReason, both in the data table of
// closeReasons and in the arguments of the spied closed signal.
Q_DECLARE_METATYPE(NotificationCloseReason)

class NotificationsDbusTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Each test function that needs a server starts its own process, and cleanup stops it.
    std::unique_ptr<QProcess> dunst;
    // Rebuilt in init and destroyed in cleanup, before dunst is stopped.
    std::unique_ptr<FreedesktopNotifications> facility;

    static bool serverOnBus()
    {
        // True for dunst or any other process that owns the name.
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(kServer);
    }

    // Notifications never expire unless a time-out in seconds is given.
    // Xvfb sees no input, so dunst would take the user for idle and hold
    // every time-out without idle_threshold = 0.
    void startDunst(int timeoutSeconds = 0)
    {
        // Rewritten for each start, so the time-out of one data row does not carry over to the
        // next. With timeoutSeconds 1 the file holds "timeout = 1", so a normal-urgency
        // notification goes away after about a second without a click.
        const QString config = dir.filePath(QStringLiteral("dunstrc"));
        QFile file(config);
        // A failing QVERIFY returns only from this helper, which is why callers check
        // QTest::currentTestFailed afterwards.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[global]\n    idle_threshold = 0\n    icon_position = off\n"
                                  "[urgency_normal]\n    timeout = %1\n")
                       .arg(timeoutSeconds)
                       .toUtf8());
        file.close();

        dunst = std::make_unique<QProcess>();
        // Standard error goes straight to the test log, while standard output stays captured.
        dunst->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dunst->start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
        QVERIFY2(dunst->waitForStarted(kLongWait), qPrintable(dunst->errorString()));
        // The second condition ends the wait as soon as dunst exits, instead of spending the whole
        // limit on a name that will never appear.
        QTRY_VERIFY_WITH_TIMEOUT(serverOnBus() || dunst->state() == QProcess::NotRunning, kLongWait);
        // Tells apart the case where the wait ended because dunst exited.
        QVERIFY2(dunst->state() == QProcess::Running, "dunst ended at once");
    }

    void stopDunst()
    {
        if (!dunst)
            return;
        if (dunst->state() != QProcess::NotRunning) {
            // Terminating first lets dunst give up the bus name in an orderly way; kill follows
            // only if it outlives the limit.
            dunst->terminate();
            if (!dunst->waitForFinished(kLongWait)) {
                dunst->kill();
                dunst->waitForFinished(kLongWait);
            }
        }
        // Clears the pointer, so a second stopDunst does nothing and the next start makes a fresh
        // process.
        dunst.reset();
    }

    // Runs dunstctl to completion and returns its output. Trimming removes the trailing newline,
    // so "count displayed" compares equal to "1". A hung run is killed, and whatever it printed,
    // possibly nothing, is returned.
    static QByteArray dunstctl(const QStringList &arguments)
    {
        QProcess ctl;
        ctl.start(QStringLiteral("dunstctl"), arguments);
        if (!ctl.waitForFinished(kLongWait)) {
            ctl.kill();
            ctl.waitForFinished();
        }
        return ctl.readAllStandardOutput().trimmed();
    }

    // The notifications dunst has put away, newest first.
    static QJsonArray history()
    {
        const QJsonObject doc = QJsonDocument::fromJson(dunstctl({QStringLiteral("history")})).object();
        // The entries sit in the first element of the "data" array. If any part is missing, at(0)
        // gives an undefined value and the result is an empty array rather than an error.
        return doc.value(QStringLiteral("data")).toArray().at(0).toArray();
    }

    static QString field(const QJsonValue &entry, const char *name)
    {
        // In the history, each attribute is an object whose "data" member holds the value. A
        // missing attribute reads as an empty string.
        return entry.toObject().value(QLatin1String(name)).toObject().value(QStringLiteral("data")).toVariant().toString();
    }

    void setUpFacility()
    {
        // Expects set-up to finish without a failure and the facility to report itself ready.
        QCOMPARE(failureOf(facility->setup(QStringLiteral("Pellar Grove"), ShortcutPolicy::RequiredAndCreated)),
                 std::nullopt);
        QVERIFY(facility->isReady());
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("Needs a private session bus (DBUS_SESSION_BUS_ADDRESS) and an X display (DISPLAY) for dunst; "
                  "run it through the test script");
        if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("dunstctl")).isEmpty())
            QSKIP("dunst and dunstctl are not installed (scripts/install-deps.sh installs them)");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the session bus does not answer");
        // A foreign server would take our notifications, and cleanup would wait in vain for the
        // name to disappear.
        if (serverOnBus())
            QSKIP("Another notification server already runs on this bus; these tests need it to themselves");
        QVERIFY(dir.isValid());
        timing::setScale(0.01);
    }

    void init()
    {
        // Forbidden: the bus must not start an installed server by itself,
        // which would run a process the test does not own.
        facility = std::make_unique<FreedesktopNotifications>(QDBusConnection::sessionBus(),
                                                              FreedesktopNotifications::Activation::Forbidden);
    }

    void cleanup()
    {
        // Order matters: the facility goes before its server. The wait for the name to vanish
        // ensures the next test begins with no server, which setUpNeedsServer depends on.
        facility.reset();
        stopDunst();
        QTRY_VERIFY_WITH_TIMEOUT(!serverOnBus(), kLongWait);
    }

    // Without a server set-up fails and showing is refused; the same facility
    // then sets up once a server has come.
    void setUpNeedsServer()
    {
        // With no server on the bus, set-up fails with a platform error naming the missing server.
        const auto failure = failureOf(facility->setup(QStringLiteral("Pellar Grove"), ShortcutPolicy::Ignore));
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith(QStringLiteral("PlatformException: No notification server answers")),
                 qPrintable(*failure));
        QVERIFY(!facility->isReady());
        // Showing on a facility that is not ready is refused with a state error rather than sent.
        const auto refused = failureOf(facility->show({QStringLiteral("n0"), QStringLiteral("t"), {}, {}, false}));
        QVERIFY(refused.has_value());
        QVERIFY2(refused->startsWith(QStringLiteral("StateError: ")), qPrintable(*refused));

        // The same facility object is reused, which shows that a failed set-up can be retried.
        startDunst();
        // startDunst returns early on a failed check, so the test stops here instead of going on
        // without a server.
        if (QTest::currentTestFailed())
            return;
        setUpFacility();
    }

    void closeReasons_data()
    {
        // A time-out of 0 means only the dismissal can close the notification. A time-out of 1
        // with no dismissal leaves expiry as the only way it closes.
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<bool>("dismiss");
        QTest::addColumn<NotificationCloseReason>("reason");
        QTest::newRow("dismissed by the user") << 0 << true << NotificationCloseReason::DismissedByUser;
        QTest::newRow("timed out") << 1 << false << NotificationCloseReason::TimedOut;
    }

    // The notification arrives as sent, is announced as shown, and its close
    // comes back under our identifier with its reason.
    void closeReasons()
    {
        QFETCH(int, timeoutSeconds);
        QFETCH(bool, dismiss);
        QFETCH(NotificationCloseReason, reason);
        startDunst(timeoutSeconds);
        if (QTest::currentTestFailed())
            return;
        setUpFacility();
        if (QTest::currentTestFailed())
            return;
        QSignalSpy shown(facility.get(), &NotificationFacility::shown);
        QSignalSpy closed(facility.get(), &NotificationFacility::closed);

        QCOMPARE(failureOf(facility->show({QStringLiteral("ours-1"), QStringLiteral("VPN Connected"), {},
                                           QStringLiteral("Connected to 192.168.100.1"), false})),
                 std::nullopt);
        // shown is checked at once, without QTRY, because it has already fired by the time show's
        // task completes.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), QStringLiteral("ours-1"));
        if (dismiss) {
            // Closing before dunst displays the notification would find nothing to close, so the
            // test waits for one to be on screen.
            QTRY_COMPARE_WITH_TIMEOUT(dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}),
                                      QByteArray("1"), kLongWait);
            dunstctl({QStringLiteral("close")});
        }

        // The close arrives later as a bus signal, hence the polling wait.
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kLongWait);
        // The close is reported under the identifier we passed to show, not the number the server
        // assigned.
        QCOMPARE(closed.first().at(0).toString(), QStringLiteral("ours-1"));
        QCOMPARE(closed.first().at(1).value<NotificationCloseReason>(), reason);

        const QJsonArray past = history();
        // Exactly one entry, because each data row starts a new dunst with an empty history.
        QCOMPARE(past.size(), 1);
        QCOMPARE(field(past.at(0), "appname"), QStringLiteral("Pellar Grove"));
        QCOMPARE(field(past.at(0), "summary"), QStringLiteral("VPN Connected"));
        QCOMPARE(field(past.at(0), "body"), QStringLiteral("Connected to 192.168.100.1"));
        // Shows that a default action was sent with the notification; this is the action a click
        // triggers.
        QCOMPARE(field(past.at(0), "default_action_name"), QStringLiteral("default"));
    }

    // The whole path: a change to connected raises the notification through
    // the service, and clicking it brings the window back.
    void clickBringsWindowBack()
    {
        startDunst();
        if (QTest::currentTestFailed())
            return;
        NullTray tray;
        RecordingWindow window;
        ConsoleCapture console;
        QStringList logged;
        TrayService *servicePtr = nullptr;
        // The third callback calls showWindow through servicePtr. That pointer is only set once
        // the service exists, which is safe because the callback runs later, on the click. The
        // fifth callback collects the service's log text into logged.
        TrayService service(tray, *facility, window,
                            {[] {}, [] {}, [&] { servicePtr->showWindow(); }, [] {},
                             [&](const QString &text) { logged << text; }},
                            {false, true, QStringLiteral("Connecting"), QStringLiteral("192.168.100.1"), true});
        servicePtr = &service;

        // A change to the connected state is what makes the service raise the notification.
        service.updateState(true, true, false, QStringLiteral("192.168.100.1"), QStringLiteral("Connected"));
        QTRY_VERIFY_WITH_TIMEOUT(console.contains(QStringLiteral("Notification shown successfully")), kLongWait);
        QVERIFY(logged.contains(QStringLiteral("Notifications initialized successfully")));
        QTRY_COMPARE_WITH_TIMEOUT(dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}),
                                  QByteArray("1"), kLongWait);

        // dunstctl invokes the action of the notification at position 0, which reaches the
        // facility as a click.
        dunstctl({QStringLiteral("action"), QStringLiteral("0")});
        QTRY_VERIFY_WITH_TIMEOUT(console.contains(QStringLiteral("Notification clicked: VPN Connected")), kLongWait);
        // The window must be shown and then focused, in exactly that order and with nothing else.
        QCOMPARE(window.calls, (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));
    }
};

// No GUI application is needed in the test itself; the display is used only by dunst.
QTEST_GUILESS_MAIN(NotificationsDbusTest)
#include "test_notifications_dbus.moc"
