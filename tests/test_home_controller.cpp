// The home page's controller: its connection state table, the log check,
// connect and disconnect, messages, and its timers' lifetime.
#include "console_capture.h"
#include "pages/vpn_home_page_state.h"
#include "platform/window_facility.h"
#include "scripted_vpn_service.h"
#include "services/tray_service.h"
#include "services/version_service.h"
#include "services/vpn_service_factory.h"
#include "task_helpers.h"
#include "timing.h"

#include <QApplication>
#include <QSettings>
#include <QtTest>

namespace {

// Counts hides and destroys and keeps the last preventClose value; show and focus do nothing. The
// test emits the base class's close and minimise signals on it directly.
class RecordingWindow : public WindowFacility
{
public:
    int hides = 0;
    int destroys = 0;
    bool preventClose = false;
    void showWindow() override {}
    void focusWindow() override {}
    void hideWindow() override { ++hides; }
    void destroyWindow() override { ++destroys; }
    void setPreventClose(bool prevent) override { preventClose = prevent; }
};

// The status text and both flags that one logCheck row expects. Q_DECLARE_METATYPE lets it serve
// as a QTest column.
struct State
{
    QString status;
    bool connected;
    bool connecting;
};

} // namespace

Q_DECLARE_METATYPE(State)

class HomeControllerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedVpnService> service;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<VpnHomePageState> state;
    // Collects every messageRaised text in order; init empties it before each test.
    QStringList messages;

    // The configuration is written or removed and synced before the controller exists, so start-up
    // sees the intended state. The message collector is connected before start, so start-up
    // messages are caught too.
    void startController(bool withConfig = true)
    {
        QSettings settings;
        if (withConfig)
            settings.setValue("nebula_yaml", "{\"static_host_map\":{}}");
        else
            settings.remove("nebula_yaml");
        settings.sync();
        state = std::make_unique<VpnHomePageState>(window.get());
        connect(state.get(), &VpnHomePageState::messageRaised, this, [this](const QString &m) { messages.append(m); });
        state->start();
        QTRY_VERIFY(state->isInitialized());
    }

    // Status delivery is queued, so this waits until the controller shows the new text.
    void publishStatus(const QString &status)
    {
        service->statusStream().add(status);
        QTRY_COMPARE(state->status(), status);
    }

    void setConnecting()
    {
        // A status of "connected" makes the controller wait for the handshake.
        service->statusStream().add("connected");
        // The status is published without waiting for its text, only for the connecting flag.
        QTRY_VERIFY(state->isConnecting());
    }

private slots:
    void initTestCase() { timing::setScale(0.05); }

    void init()
    {
        // The start-up update check must stay on loopback.
        QSettings().setValue(VersionService::updateCheckUrlKey, "https://127.0.0.1:1/app-version.txt");
        messages.clear();
        service = std::make_unique<ScriptedVpnService>();
        window = std::make_unique<RecordingWindow>();
        // The override hands every controller built in this test the scripted service.
        VpnServiceFactory::overrideService(service.get());
    }

    void cleanup()
    {
        // The controller goes first while the service it uses still exists. The override is
        // cleared before the service is deleted, so the factory never keeps a dangling pointer.
        state.reset();
        VpnServiceFactory::overrideService(nullptr);
        service.reset();
        window.reset();
    }

    // A fresh controller shows "Disconnected", asks the window to prevent closing, and starts on
    // the first of three tabs.
    void startUp()
    {
        startController();
        QCOMPARE(state->status(), QStringLiteral("Disconnected"));
        QVERIFY(!state->isConnected() && !state->isConnecting());
        QVERIFY(state->hasConfig());
        QVERIFY(window->preventClose);
        QCOMPARE(state->tabController()->index(), 0);
        QCOMPARE(state->tabController()->length(), 3);
    }

    void failedStartKeepsSpinnerAndRetries()
    {
        // Start-up fails on the first try; the error text gets an "Exception: " prefix ahead of
        // the message.
        service->initializeFailure = GeneralError("no service program");
        state = std::make_unique<VpnHomePageState>(window.get());
        state->start();
        QTRY_COMPARE(state->initializationError(), QStringLiteral("Exception: no service program"));
        QVERIFY(!state->isInitialized());
        // With the failure cleared, a retry must initialise fully and leave no error text behind.
        service->initializeFailure.reset();
        state->retryInitialization();
        QTRY_VERIFY(state->isInitialized());
        QVERIFY(state->initializationError().isEmpty());
    }

    // Only the text "connected", in any letter case, starts the wait for a handshake. The text is
    // not trimmed, so " connected" does not count. Any other text is shown as it came.
    void statusEvents_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("connecting");
        QTest::newRow("connected") << "connected" << true;
        QTest::newRow("other case") << "CoNnEcTeD" << true;
        QTest::newRow("leading blank") << " connected" << false;
        QTest::newRow("disconnected") << "disconnected" << false;
        QTest::newRow("service's own text") << "starting" << false;
    }

    void statusEvents()
    {
        QFETCH(QString, status);
        QFETCH(bool, connecting);
        startController();
        const int fetches = service->getLogsCalls;
        ConsoleCapture console;
        service->statusStream().add(status);
        QCOMPARE(state->status(), QStringLiteral("Disconnected")); // queued, not yet delivered
        // The controller shows the service's status text as it arrived, not a text of its own.
        QTRY_COMPARE(state->status(), status);
        QCOMPARE(state->isConnecting(), connecting);
        QVERIFY(!state->isConnected());
        QVERIFY(console.contains("Received apparent status is " + status));
        // Each status event triggers exactly one log fetch.
        QTRY_COMPARE(service->getLogsCalls, fetches + 1);
    }

    // A handshake line counts in any case, but only while waiting, and then it wins over an error
    // line. An error line needs lower-case "level=error" and is ignored when it also mentions an
    // outgoing packet. For example, with both lines and no wait, the result is Error.
    void logCheck_data()
    {
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<QString>("log");
        QTest::addColumn<State>("expected");
        const State waiting{"connected", false, true};
        const State connected{"Connected", true, false};
        const State error{"Error", false, false};
        QTest::newRow("handshake while waiting") << true << "a\nx Handshake Message Received y\nb" << connected;
        QTest::newRow("handshake, not waiting") << false << "handshake message received" << State{"disconnected", false, false};
        QTest::newRow("error line") << true << "time=1 level=error msg=boom" << error;
        QTest::newRow("error in capitals only") << true << "LEVEL=ERROR boom" << waiting;
        QTest::newRow("outgoing packet error") << true << "level=error Outgoing Packet dropped" << waiting;
        QTest::newRow("both while waiting") << true << "level=error x\nhandshake message received" << connected;
        QTest::newRow("both, not waiting") << false << "level=error x\nhandshake message received" << error;
        QTest::newRow("neither") << true << "level=info hello" << waiting;
    }

    void logCheck()
    {
        QFETCH(bool, connecting);
        QFETCH(QString, log);
        QFETCH(State, expected);
        startController();
        publishStatus(connecting ? "connected" : "disconnected");
        // The fetch triggered by the status has run against an empty log, so the row's log is
        // checked only by the direct call that follows.
        QTRY_VERIFY(service->getLogsCalls > 0);
        service->logs = log;
        await(state->_getLogs());
        QCOMPARE(state->status(), expected.status);
        QCOMPARE(state->isConnected(), expected.connected);
        QCOMPARE(state->isConnecting(), expected.connecting);
    }

    // The service reports "disconnected" while its log still holds an error:
    // the status line flips between the two.
    void statusAndErrorLineAlternate()
    {
        startController();
        // The error line is set before the first status, so the fetch that this status triggers
        // turns it into Error.
        service->logs = "level=error boom";
        publishStatus("disconnected");
        QTRY_COMPARE(state->status(), QStringLiteral("Error"));
        // The second "disconnected" shows again, then its log fetch turns the status back into
        // Error.
        publishStatus("disconnected");
        QTRY_COMPARE(state->status(), QStringLiteral("Error"));
    }

    void logSplitting()
    {
        startController();
        // Lines split on '\n'. Lines holding only whitespace are dropped, and the rest stay
        // untrimmed, so "\r" and trailing spaces remain.
        service->logs = "first\r\n   \n\t\nsecond  \n\n";
        await(state->_getLogs());
        QCOMPARE(state->logs(), (QStringList{"first\r", "second  "}));

        // An empty answer keeps what was there and checks nothing.
        service->logs.clear();
        QSignalSpy changes(state.get(), &VpnHomePageState::changed);
        await(state->_getLogs());
        QCOMPARE(state->logs(), (QStringList{"first\r", "second  "}));
        QCOMPARE(changes.count(), 0);

        // A log that grew, and one whose oldest lines were dropped.
        service->logs = "first\r\nsecond  \nthird";
        await(state->_getLogs());
        QCOMPARE(state->logs(), (QStringList{"first\r", "second  ", "third"}));
        // The list is replaced by the new answer, not merged into it, so the repeated "third"
        // appears twice.
        service->logs = "second  \nthird\nfourth\nthird";
        await(state->_getLogs());
        QCOMPARE(state->logs(), (QStringList{"second  ", "third", "fourth", "third"}));

        // Only blank lines: the list empties and the check changes nothing.
        setConnecting();
        service->logs = " \n\n";
        await(state->_getLogs());
        QVERIFY(state->logs().isEmpty());
        QCOMPARE(state->status(), QStringLiteral("connected"));
    }

    void connectWithoutConfig()
    {
        startController(false);
        await(state->_connect());
        QCOMPARE(messages, QStringList{"Please scan a config first"});
        QCOMPARE(state->status(), QStringLiteral("Disconnected"));
        // Without a configuration, the service is never asked to connect.
        QVERIFY(service->connectedWith.isEmpty());
    }

    void connectThenHandshake()
    {
        startController();
        ConsoleCapture console;
        // _connect sets "Connecting" before its first suspension. The handshake line is put in
        // place before the task resumes, so the check made while connecting finds it.
        auto connecting = state->_connect();
        QCOMPARE(state->status(), QStringLiteral("Connecting"));
        QVERIFY(state->isConnecting());
        service->logs = "handshake message received";
        await(std::move(connecting));
        // The service receives the configuration text exactly as stored under nebula_yaml.
        QCOMPARE(service->connectedWith, QStringList{"{\"static_host_map\":{}}"});
        QCOMPARE(state->status(), QStringLiteral("Connected"));
        QVERIFY(state->isConnected());
        QVERIFY(console.contains("VPN connection initiated, waiting for handshake..."));
    }

    void connectFailure()
    {
        startController();
        service->connectFailure = ServiceError(ServiceError::requestFailed, "bad config");
        await(state->_connect());
        QCOMPARE(state->status(), QStringLiteral("Error"));
        QVERIFY(!state->isConnected() && !state->isConnecting());
        // The message embeds the service error's text form, with both unset fields shown as null.
        QCOMPARE(messages, QStringList{"Connection failed: ServiceError(REQUEST_FAILED, bad config, null, null)"});
    }

    void disconnect()
    {
        startController();
        await(state->_disconnect());
        QCOMPARE(state->status(), QStringLiteral("Disconnected"));
        QVERIFY(!state->isConnecting());
        QCOMPARE(messages, QStringList{"Disconnected successfully!"});

        service->disconnectFailure = GeneralError("refused");
        messages.clear();
        await(state->_disconnect());
        // When stopping fails, the status stays "Disconnecting" and no longer counts as
        // connecting.
        QCOMPARE(state->status(), QStringLiteral("Disconnecting"));
        QVERIFY(!state->isConnecting());
        QCOMPARE(messages, QStringList{"Disconnect failed: Exception: refused"});
    }

    void logTimerRunsAndStopsWithThePage()
    {
        startController();
        const int fetches = service->getLogsCalls;
        // The fetches grow by two with no status events at all, so a timer drives them.
        QTRY_VERIFY(service->getLogsCalls >= fetches + 2);
        state.reset();
        // Destroying the controller disposes the service and stops its timer; 300 ms without
        // another fetch confirms this.
        QVERIFY(service->disposed);
        const int after = service->getLogsCalls;
        QTest::qWait(300);
        QCOMPARE(service->getLogsCalls, after);
    }

    // Quit stops the tunnel only when the handshake confirmed it, not when
    // the service merely reports "connected".
    void quitFromTheTray_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("stopRequests");
        QTest::newRow("confirmed up") << "handshake message received" << 1;
        QTest::newRow("only reported connected") << "" << 0;
    }

    void quitFromTheTray()
    {
        QFETCH(QString, log);
        QFETCH(int, stopRequests);
        startController();
        service->logs = log;
        setConnecting();
        await(state->_getLogs());
        // With an empty log the controller is still waiting, so it does not count as connected.
        QCOMPARE(state->isConnected(), stopRequests == 1);
        QVERIFY(state->trayService());
        // The tray's "quit" item destroys the window once and stops the tunnel only when the
        // controller counts as connected.
        state->trayService()->handleMenuItemClick({QStringLiteral("quit"), TrayMenuItem::Normal, "Quit", true});
        QTRY_COMPARE(window->destroys, 1);
        QCOMPARE(service->disconnectCalls, stopRequests);
    }

    void trayFollowsTheState()
    {
        startController();
        setConnecting();
        // The tray picks up the controller's status text and flags, here while it waits for a
        // handshake.
        QTRY_COMPARE(state->trayService()->status(), QStringLiteral("connected"));
        QVERIFY(state->trayService()->isConnecting());
        QVERIFY(state->trayService()->hasConfig());
    }

    void closeAndMinimiseHide()
    {
        startController();
        emit window->closeRequested();
        emit window->minimizeRequested();
        // Both closing and minimising only hide the window, so two hides are counted and nothing
        // is destroyed.
        QCOMPARE(window->hides, 2);
    }
};

int main(int argc, char *argv[])
{
    // The tray needs the widgets application.
    QApplication app(argc, argv);
    // These names give this program its own settings store, apart from the config-tab tests.
    QCoreApplication::setOrganizationName("Pellar Grove Tests");
    QCoreApplication::setApplicationName("home-controller");
    HomeControllerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_home_controller.moc"
