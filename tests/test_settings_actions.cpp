// The home controller's configuration and settings actions, driven against
// the fake service on loopback and a preferences store of the test's own.

#include "assets.h"
#include "console_capture.h"
#include "fake_wendle.h"
#include "pages/vpn_home_page_state.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"
#include "services/version_service.h"
#include "services/vpn_service_factory.h"
#include "task_helpers.h"
#include "timing.h"
#include "tls_text_server.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {

// Finds the dialog the upload opened by scanning the top-level widgets. Returns null when none is
// visible, which makes upload fail.
QFileDialog *visibleFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// "<nothing stored>" marks the case where there is no saved configuration, so a cleared store can
// be compared as a plain string.
QString storedConfig()
{
    return await(ConfigService::loadSavedConfig()).value_or(QStringLiteral("<nothing stored>"));
}

// Lies under XDG_CONFIG_HOME, which main points at a temporary folder. The start-with-the-OS entry
// is written here.
QString autostartFolder()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
}

const QString siteYaml = QStringLiteral("static_host_map:\n  '10.1.0.1': ['203.0.113.5:4242']\n");

} // namespace

// Each test prepares the store, the settings and the fake first and only then builds the
// controller, so start() sees that prepared state.
class SettingsActionsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<FakeWendle> fake;
    std::unique_ptr<DesktopVpnService> service;
    std::unique_ptr<VpnHomePageState> state;
    // Every messageRaised text, in the order it was raised. It is emptied in init and by tests
    // that check a later step on its own.
    QStringList messages;

    // Waits for initialization and for both loading flags to drop, so the checks that follow read
    // settled values rather than defaults.
    void startController()
    {
        state = std::make_unique<VpnHomePageState>(nullptr);
        connect(state.get(), &VpnHomePageState::messageRaised, this, [this](const QString &m) { messages.append(m); });
        state->start();
        // The credential store may take up to its own time limit to answer.
        QTRY_VERIFY_WITH_TIMEOUT(state->isInitialized(), 30000);
        QTRY_VERIFY(!state->isLoadingAutoConnect() && !state->isLoadingAutoStart());
    }

    // Picks a file of this content through the dialog the upload opens; a
    // null content cancels the pick instead.
    void upload(const QByteArray &content)
    {
        // The file is always named picked.yaml. A cancelled pick writes nothing, so whatever was
        // there is left as it is.
        const QString path = folder.filePath(QStringLiteral("picked.yaml"));
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The upload is started before it is awaited. It opens the dialog and then waits for an
        // answer, so the dialog has to be found and answered before the await; awaiting first
        // would wait on a dialog nobody answers.
        auto uploading = state->_uploadConfigFile();
        QFileDialog *dialog = visibleFileDialog();
        QVERIFY(dialog);
        if (content.isNull()) {
            dialog->reject();
        } else {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        }
        // Waits for the upload to finish, so every message and store change it makes is in place
        // when upload returns.
        await(std::move(uploading));
    }

private slots:
    // Writes a version.txt of 1.0.0 into bundle/assets, which is read as the current version.
    // Launch at startup is then initialized with this test's own executable path.
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("bundle/assets"));
        QFile version(folder.filePath(QStringLiteral("bundle/assets/version.txt")));
        QVERIFY(version.open(QIODevice::WriteOnly));
        version.write("1.0.0\n");
        version.close();
        assets::setFolder(folder.filePath(QStringLiteral("bundle")));
        await(ConfigService::initializeLaunchAtStartup(QCoreApplication::applicationFilePath()));
    }

    void init()
    {
        // Set for each test because announcesNewerVersion raises the scale to 1.0.
        timing::setScale(0.05);
        messages.clear();
        // Removes auto_start_with_os and every other setting, so each test starts with both
        // settings unset.
        QSettings().clear();
        // Nothing listens there, so the start-up update check ends at once.
        QSettings().setValue(VersionService::updateCheckUrlKey, QStringLiteral("https://127.0.0.1:1/app-version.txt"));
        fake = std::make_unique<FakeWendle>();
        QVERIFY(fake->listen());
        service = DesktopVpnService::_internal();
        service->setBaseUrl(fake->baseUrl());
        // Makes the controller use this service, and through it the fake.
        VpnServiceFactory::overrideService(service.get());
    }

    void cleanup()
    {
        // The controller is removed first, while the service it uses still exists.
        state.reset();
        VpnServiceFactory::overrideService(nullptr);
        service.reset();
        fake.reset();
        QFile::remove(autostartFolder()); // where a test put a file in its way
        // Removing the folder keeps an entry left by one test from making the next test see start
        // with the OS as on.
        QDir(autostartFolder()).removeRecursively();
    }

    void startLoadsConfigAndSettings()
    {
        await(ConfigService::saveConfig(siteYaml));
        QSettings().setValue(QStringLiteral("auto_start_with_os"), true);
        // The configuration on disk, start with the OS set in settings and auto-connect reported
        // by the fake are all loaded, and each shows as on.
        fake->setJson("GET /config?setting=auto-connect", 200, "{\"message\":\"auto-connect=true\"}");
        // Both flags are up while the service is being asked.
        bool loadingWhileAsked = false;
        // Runs when the /config request reaches the fake, and records both loading flags at that
        // moment.
        connect(fake.get(), &FakeWendle::requestReceived, this, [&](const FakeWendle::Request &request) {
            if (request.path.startsWith("/config"))
                loadingWhileAsked = state->isLoadingAutoConnect() && state->isLoadingAutoStart();
        });
        ConsoleCapture console;
        startController();
        QVERIFY(loadingWhileAsked);
        // Compared with what the store actually holds rather than with siteYaml itself.
        QCOMPARE(state->savedConfig(), std::optional<QString>(storedConfig()));
        QCOMPARE(state->siteName(), QStringLiteral("10.1.0.1"));
        QVERIFY(state->autoConnect());
        QVERIFY(state->autoStart());
        QVERIFY(console.contains("Loaded saved configuration"));
        QVERIFY(messages.isEmpty());
    }

    // A read that fails shows the setting off, with a console line and no message.
    void failedSettingsReadShowsOff()
    {
        // A 500 answer with "boom" makes the auto-connect read fail. A setting that is not a
        // boolean makes start with the OS show off.
        fake->setJson("GET /config?setting=auto-connect", 500, "{\"message\":\"boom\"}");
        QSettings().setValue(QStringLiteral("auto_start_with_os"), QStringLiteral("perhaps"));
        ConsoleCapture console;
        startController();
        QVERIFY(!state->autoConnect());
        QVERIFY(!state->autoStart());
        // A failed request is logged as ServiceError(REQUEST_FAILED, message, null, null), using
        // the text from the answer's message member.
        QVERIFY(console.contains("Error loading auto-connect setting: ServiceError(REQUEST_FAILED, boom, null, null)"));
        QVERIFY(messages.isEmpty());
        QVERIFY(!state->hasConfig());
    }

    void cancelledPickChangesNothing()
    {
        await(ConfigService::saveConfig(siteYaml));
        startController();
        const auto before = state->savedConfig();
        ConsoleCapture console;
        // A null content rejects the dialog. Both the message and the console line end in "File
        // upload cancelled", and the saved config and site name stay as they were.
        upload(QByteArray());
        QCOMPARE(messages, QStringList{"Error uploading file: Exception: File upload cancelled"});
        QVERIFY(console.contains("Error uploading config file: Exception: File upload cancelled"));
        QCOMPARE(state->savedConfig(), before);
        QCOMPARE(state->siteName(), QStringLiteral("10.1.0.1"));
    }

    void uploadStoresJsonAndNamesSite()
    {
        startController();
        ConsoleCapture console;
        // A successful upload raises exactly one message.
        upload(siteYaml.toUtf8());
        QCOMPARE(messages, QStringList{"Config uploaded successfully!"});
        // What the store holds, the completed JSON, not the YAML picked.
        const QString stored = storedConfig();
        QCOMPARE(state->savedConfig(), std::optional<QString>(stored));
        // The "tun" section was not in the YAML, so it is added before storing.
        QVERIFY(nlohmann::json::parse(stored.toStdString()).contains("tun"));
        QCOMPARE(state->siteName(), QStringLiteral("10.1.0.1"));
        const int saved = console.indexOf("Configuration saved successfully");
        QVERIFY(saved >= 0);
        // The save is logged before the upload line.
        QVERIFY(console.indexOf("Config uploaded from file") > saved);
    }

    // Two messages in turn, the second holding the first, and nothing changed.
    void uploadThatCannotBeStored()
    {
        await(ConfigService::saveConfig(siteYaml));
        startController();
        const QString before = storedConfig();
        ConsoleCapture console;
        // A YAML list parses fine but is not a configuration, so the first message reports a
        // TypeError. The upload error then wraps that text in a FormatException, which is why the
        // second message contains the first one whole.
        upload("- a list\n- is not a configuration\n");
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[0].startsWith("Invalid config format: TypeError: "), qPrintable(messages[0]));
        QCOMPARE(messages[1], "Error uploading file: FormatException: " + messages[0]);
        // The console line carries the same error with the "Invalid config format: " prefix
        // removed.
        QVERIFY(console.contains("Error saving config: " + messages[0].mid(QStringLiteral("Invalid config format: ").size())));
        QCOMPARE(storedConfig(), before);
        QCOMPARE(state->savedConfig(), std::optional<QString>(before));
        QCOMPARE(state->siteName(), QStringLiteral("10.1.0.1"));
    }

    // Clearing forgets the configuration and the connection at once, but the
    // tunnel is not stopped: the next status event shows it again.
    void clearWhileConnected()
    {
        await(ConfigService::saveConfig(siteYaml));
        // A connected status together with the handshake line makes the controller show connected.
        fake->setStatus(QStringLiteral("connected"));
        fake->setLogs(QStringLiteral("level=info msg=\"Handshake message received\""));
        startController();
        QTRY_VERIFY(state->isConnected());
        fake->setLogs(QString());

        await(state->_clearConfig());
        // Clearing resets the shown status, both connection flags, the config and the site name at
        // once, without waiting for the service.
        QCOMPARE(state->status(), QStringLiteral("Disconnected"));
        QVERIFY(!state->isConnected() && !state->isConnecting());
        QVERIFY(!state->hasConfig());
        QCOMPARE(state->siteName(), QString());
        QCOMPARE(messages, QStringList{"Config cleared"});
        QCOMPARE(storedConfig(), QStringLiteral("<nothing stored>"));

        // The fake still reports connected, so the next status event brings it back, and no stop
        // request was ever sent.
        QTRY_COMPARE(state->status(), QStringLiteral("connected"));
        QVERIFY(fake->requests("POST /stop").isEmpty());
    }

    void copyConfig()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        startController();
        // With no configuration, copying leaves the clipboard alone and raises no message.
        state->_copyConfigToClipboard();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(messages.isEmpty());

        upload(siteYaml.toUtf8());
        messages.clear();
        state->_copyConfigToClipboard();
        // After an upload, what is copied is the saved config, which is the stored JSON.
        QCOMPARE(QGuiApplication::clipboard()->text(), *state->savedConfig());
        QCOMPARE(messages, QStringList{"Config copied to clipboard"});
    }

    // Auto-connect on also turns start with the OS on, each with its message;
    // off leaves start with the OS alone.
    void autoConnectAlsoStartsWithOs()
    {
        startController();
        // Off at the start because init cleared the settings.
        QVERIFY(!state->autoStart());
        bool loadingWhileSent = false;
        // Records the auto-connect loading flag at the moment the POST arrives.
        connect(fake.get(), &FakeWendle::requestReceived, this, [&](const FakeWendle::Request &request) {
            if (request.method == "POST")
                loadingWhileSent = state->isLoadingAutoConnect();
        });

        await(state->_toggleAutoConnect(true));
        // QTRY because the second message can arrive after the await has already returned.
        QTRY_COMPARE(messages, (QStringList{"Auto-connect enabled", "Auto-start with OS enabled"}));
        QVERIFY(loadingWhileSent);
        QVERIFY(state->autoConnect() && state->autoStart());
        QTRY_VERIFY(!state->isLoadingAutoConnect() && !state->isLoadingAutoStart());
        // The value is sent as the string "true" rather than a JSON boolean. If no POST was sent,
        // value(0) gives an empty request, and parsing its body fails the test.
        const auto body = nlohmann::json::parse(fake->requests("POST /config").value(0).body.toStdString());
        QCOMPARE(body, nlohmann::json({{"setting", "auto-connect"}, {"value", "true"}}));
        // Start with the OS is now on both as the stored setting and as an entry in the autostart
        // folder.
        QVERIFY(await(ConfigService::getAutoStartWithOS()));
        QVERIFY(!QDir(autostartFolder()).isEmpty());

        messages.clear();
        // Turning auto-connect off sends only that change, so start with the OS stays on.
        await(state->_toggleAutoConnect(false));
        QCOMPARE(messages, QStringList{"Auto-connect disabled"});
        QVERIFY(!state->autoConnect());
        QVERIFY(state->autoStart());

        // On again: start with the OS is switched on again although it is on.
        messages.clear();
        await(state->_toggleAutoConnect(true));
        QTRY_COMPARE(messages, (QStringList{"Auto-connect enabled", "Auto-start with OS enabled"}));
    }

    void failingAutoConnectChangesNothing()
    {
        // When the POST fails, one message is raised, neither setting changes, and
        // auto_start_with_os is never written.
        fake->setJson("POST /config", 500, "{\"message\":\"denied\"}");
        startController();
        await(state->_toggleAutoConnect(true));
        QCOMPARE(messages, QStringList{"Error setting auto-connect: ServiceError(REQUEST_FAILED, denied, null, null)"});
        QVERIFY(!state->autoConnect() && !state->autoStart());
        QVERIFY(!state->isLoadingAutoConnect() && !state->isLoadingAutoStart());
        QVERIFY(!QSettings().contains(QStringLiteral("auto_start_with_os")));
    }

    void failingAutoStartKeepsOldValue()
    {
        startController();
        // Turning start with the OS off succeeds first, so the failure below starts from a known
        // value of off.
        await(state->_toggleAutoStart(false));
        QCOMPARE(messages, QStringList{"Auto-start with OS disabled"});

        // A file where the autostart folder belongs: the entry cannot be written.
        QFile blocker(autostartFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        messages.clear();
        // The failure message wraps "Failed to set auto-start: " followed by the cause, and the
        // shown value stays off.
        await(state->_toggleAutoStart(true));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith("Error setting auto-start: Exception: Failed to set auto-start: "), qPrintable(messages[0]));
        QVERIFY(!state->autoStart());
        QVERIFY(!state->isLoadingAutoStart());
    }

    void announcesNewerVersion()
    {
        QTemporaryDir certificates;
        const TestCertificate certificate = TestCertificate::generate(certificates.path(), QStringLiteral("site"));
        // The certificate is made with openssl, and the test is skipped when that fails.
        if (certificate.isNull())
            QSKIP("openssl could not make a test certificate (Debian package openssl)");
        // Lets this process accept the loopback server's certificate when the update check
        // connects.
        trustForThisProcess(certificate.certificate);
        TlsTextServer site(certificate);
        site.reply.body = "2.0.0\n";
        QVERIFY(site.listenOnLoopback());
        // Points the check at the loopback server, which answers 2.0.0, a newer version than the
        // bundled 1.0.0.
        QSettings().setValue(VersionService::updateCheckUrlKey, site.url());
        timing::setScale(1.0); // the check's own deadline is not what this is about

        ConsoleCapture console;
        startController();
        QTRY_COMPARE(messages, QStringList{"New version available: 2.0.0. Please visit the website to download."});
        // The available version is the body without its trailing newline.
        QCOMPARE(state->availableUpdate(), std::optional<QString>(QStringLiteral("2.0.0")));
        QCOMPARE(state->currentVersion(), QStringLiteral("1.0.0"));
        QVERIFY(console.contains("New version available: 2.0.0"));
    }
};

int main(int argc, char *argv[])
{
    // Falls back to the offscreen platform when there is no display, so dialogs and the clipboard
    // still work.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The preferences store and the autostart entry live in a folder of the test's own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    // Qt's own dialog, which the test can drive.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // QSettings() with no arguments uses these names, so every stored setting lives under this
    // test's own scope.
    QCoreApplication::setOrganizationName(QStringLiteral("Pellar Grove Tests"));
    QCoreApplication::setApplicationName(QStringLiteral("settings-actions"));
    SettingsActionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_actions.moc"
