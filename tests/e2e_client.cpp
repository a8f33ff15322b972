// The whole product against real Nebula: the built client starts with a fresh
// home, installs the service bundled beside it, and is driven as a screen
// reader drives it, through its accessibility tree on the session bus; the
// tunnel runs against the demo lighthouse on loopback with tun disabled.
#include "process_guard.h"
#include "services/config_service.h"
#include "task_helpers.h"

#include <QClipboard>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <qt6keychain/keychain.h>

using Json = nlohmann::json;

namespace {

// Sixty seconds, the bound for every slow wait here: process starts, the install, the tree
// appearing and state changes on screen.
constexpr int longWait = 60000;
// The loopback TCP port the service answers on; askService and portOpen both use it.
constexpr quint16 servicePort = 27475;
// Found in the service logs and the copied Logs text only after a handshake;
// mismatchedCaShowsError checks that it is absent.
const QString handshakeLine = QStringLiteral("Handshake message received");

// Where a Qt application finds the accessibility bus (here: the session bus
// itself) and whether accessibility is on. This is all a screen reader's
// session adds; the objects themselves are the application's own.
class A11yBus : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    explicit A11yBus(QObject *parent) : QDBusAbstractAdaptor(parent) {}
public slots:
    // Answers the session bus address, so an application asking org.a11y.Bus publishes its tree on
    // the bus this test reads.
    QString GetAddress() const { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); }
};

// Both properties read the same getter and are always true, so the application switches its
// accessibility bridge on.
class A11yStatus : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ enabled)
    Q_PROPERTY(bool ScreenReaderEnabled READ enabled)
public:
    explicit A11yStatus(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    bool enabled() const { return true; }
};

// One application's accessibility tree over AT-SPI.
class AccessibleApp
{
public:
    // A snapshot taken during one walk; it does not follow later changes, so callers walk again to
    // see new state.
    struct Node
    {
        QString path;
        QString name;
        QStringList actions;
        quint64 states = 0;
        // states packs the AT-SPI state set's two 32-bit words into one value; bits 25 and 8 are
        // the positions tested as showing and enabled.
        bool showing() const { return states & (quint64(1) << 25); }
        bool enabled() const { return states & (quint64(1) << 8); }
    };

    // The bus name under which process pid publishes its tree; empty while none.
    static QString of(qint64 pid)
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        for (const QString &name : bus->registeredServiceNames().value()) {
            // Only unique names, which start with a colon, owned by this pid are tried.
            if (!name.startsWith(QLatin1Char(':')) || bus->servicePid(name).value() != quint64(pid))
                continue;
            // The root answering a Name property marks the tree as published; until then the
            // function returns empty and callers keep polling.
            if (AccessibleApp(name).property(root, QStringLiteral("Name")).isValid())
                return name;
        }
        return {};
    }

    explicit AccessibleApp(QString service) : _service(std::move(service)) {}

    // Walks breadth-first from the root, asking each object for its name, actions and state.
    // Children owned by another bus name are skipped, seen guards against loops, and the walk
    // stops at 5000 nodes or after a call timed out.
    QList<Node> nodes() const
    {
        QList<Node> found;
        QStringList queue{root};
        QSet<QString> seen;
        // Reset on every walk, since call() sets it on a timeout and it would otherwise end all
        // later walks at once.
        _silent = false;
        while (!queue.isEmpty() && found.size() < 5000 && !_silent) {
            const QString path = queue.takeFirst();
            if (seen.contains(path))
                continue;
            seen.insert(path);
            Node node{path, property(path, QStringLiteral("Name")).toString(), actions(path), states(path)};
            found.append(node);
            for (const auto &[service, child] : children(path))
                if (service == _service)
                    queue.append(child);
        }
        return found;
    }

    // A node on screen by its accessible name, optionally one that acts.
    std::optional<Node> find(const QString &name, bool acting = false,
                             Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const
    {
        // Each call walks the whole tree again; the first showing match in breadth-first order
        // wins, and with acting a node without actions is passed over.
        for (const Node &node : nodes())
            if (node.name.compare(name, sensitivity) == 0 && node.showing() && (!acting || !node.actions.isEmpty()))
                return node;
        return std::nullopt;
    }

    // Presses it as a screen reader does: its press action, else its first.
    bool press(const Node &node) const
    {
        // indexOf gives -1 when there is no Press action, and max turns that into 0: actions
        // {SetFocus, Press} give 1, {Toggle} gives 0.
        const qsizetype index = std::max<qsizetype>(0, node.actions.indexOf(QStringLiteral("Press")));
        const QDBusMessage reply = call(node.path, QStringLiteral("org.a11y.atspi.Action"),
                                        QStringLiteral("DoAction"), {int(index)});
        // True only when the call returned and DoAction itself answered true; an error or a
        // timeout gives false.
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

private:
    static inline const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    static inline const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");

    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(_service, path, interface, method);
        message.setArguments(arguments);
        // Short, so a client that stops answering fails the wait it is in
        // rather than stalling the test.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
        // NoReply is the error the bus gives when the 2000 ms wait runs out; marking the
        // application silent stops the walk in nodes().
        if (reply.type() == QDBusMessage::ErrorMessage
            && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
            _silent = true;
        return reply;
    }

    QVariant property(const QString &path, const QString &name) const
    {
        // Properties.Get wraps the value in a variant; on an error reply an invalid QVariant comes
        // back instead.
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {accessible, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QStringList actions(const QString &path) const
    {
        // Each action arrives as a name, description and key-binding structure; only names are
        // kept, in the listed order, because DoAction takes an index into that order.
        const QDBusMessage reply = call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        QStringList names;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return names;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString name, description, keys;
            list.beginStructure();
            list >> name >> description >> keys;
            list.endStructure();
            names.append(name);
        }
        list.endArray();
        return names;
    }

    quint64 states(const QString &path) const
    {
        const QDBusMessage reply = call(path, accessible, QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage)
            return 0;
        QList<uint> words;
        const QVariant value = reply.arguments().value(0);
        // The state set is taken either as a marshalled argument or as an already converted list,
        // and both give the same words.
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> words;
        else
            words = value.value<QList<uint>>();
        // Word 0 holds states 0 to 31 and word 1 holds 32 to 63; a missing word reads as 0, so a
        // failed call means no states.
        return quint64(words.value(0)) | (quint64(words.value(1)) << 32);
    }

    QList<QPair<QString, QString>> children(const QString &path) const
    {
        // Each child is a bus name and object path pair; the name is kept so nodes() can skip
        // children living in another application.
        const QDBusMessage reply = call(path, accessible, QStringLiteral("GetChildren"));
        QList<QPair<QString, QString>> found;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return found;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath child;
            list.beginStructure();
            list >> service >> child;
            list.endStructure();
            found.append({service, child.path()});
        }
        list.endArray();
        return found;
    }

    QString _service;
    // Mutable because the const call() sets it.
    mutable bool _silent = false;
};

// One request to the service as the client makes it; the answer's JSON.
Json askService(const QByteArray &path, const QByteArray &secret)
{
    // Raw HTTP/1.1 over a fresh connection, read until nothing arrives for five seconds; the body
    // is everything after the first blank line. A failed connect gives null JSON, and a body that
    // does not parse gives a discarded value, both of which member() turns into an empty string.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, servicePort);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost:27475\r\nx-secret: " + secret + "\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    const QByteArray body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
    return Json::parse(body.cbegin(), body.cend(), nullptr, false);
}

// Any non-object, missing key or non-string value gives an empty QString, so a comparison fails
// with a value printed instead of throwing.
QString member(const Json &json, const char *name)
{
    const Json value = json.is_object() ? json.value(name, Json()) : Json();
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// Qt Test runs the private slots in declaration order, and they share one service: the first test
// starts the client, the next two reuse it, and the last restarts it.
class ClientEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString exe = qEnvironmentVariable("PELLAR_GROVE_EXE");
    QString wendleExe;
    QProcessEnvironment clientEnv;
    QString demoConfig;
    QProcess lighthouse;
    std::unique_ptr<QProcess> client;
    // Merged output of the current client, appended on each readyRead and cleared only by
    // startClient, so clientSaid sees everything since that start.
    QByteArray clientOutput;
    // Both adaptors hang off this object, exported at /org/a11y/bus.
    QObject a11yRoot;
    std::unique_ptr<ProcessGuard> guard;

    // The state home given to the client plus the service's folder; its pid record and log are
    // read from here.
    QString stateDir() const { return tmp.filePath(QStringLiteral("state/pellar-grove-wendle")); }

    // Port 0 lets the system pick a free UDP port, which is released when the socket goes out of
    // scope; the lighthouse is then started on that number.
    static quint16 freeUdpPort()
    {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }

    static bool portOpen()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, servicePort);
        return socket.waitForConnected(2000);
    }

    // The service the client installed, and its Nebula, kept for cleanup.
    void noteServiceProcesses()
    {
        // The first space-separated field of the pid record is the service pid, and a missing
        // record leaves the guard unchanged. It is called again after connecting because the
        // Nebula child appears only once the tunnel starts.
        QFile record(stateDir() + QStringLiteral("/wendle.pid"));
        if (!record.open(QIODevice::ReadOnly))
            return;
        const ProcessId service = ProcessId::of(record.readAll().split(' ').value(0).toLongLong());
        guard->add(service);
        for (const ProcessId &nebula : ProcessId::childrenOf(service.pid))
            guard->add(nebula);
    }

    bool startClient()
    {
        clientOutput.clear();
        client = std::make_unique<QProcess>();
        client->setProcessEnvironment(clientEnv);
        client->setProcessChannelMode(QProcess::MergedChannels);
        // Output is collected as it arrives, because stopClient destroys the QProcess while later
        // checks and the failure dump still need the lines.
        connect(client.get(), &QProcess::readyRead, this, [this] { clientOutput += client->readAll(); });
        client->start(exe, {});
        if (!client->waitForStarted(longWait))
            return false;
        guard->add(ProcessId::of(client->processId()));
        return true;
    }

    void stopClient()
    {
        if (!client)
            return;
        if (client->state() != QProcess::NotRunning) {
            client->terminate();
            if (!client->waitForFinished(10000)) {
                client->kill();
                client->waitForFinished();
            }
        }
        // Whatever was still buffered at exit is kept, so the dump in cleanup shows the client's
        // last lines.
        clientOutput += client->readAll();
        client.reset();
    }

    bool clientSaid(const char *text) const { return clientOutput.contains(text); }

    QByteArray secretFromKeyring()
    {
        QKeychain::ReadPasswordJob job(ConfigService::credentialService());
        // The job lives on the stack, so it must not delete itself. The result is empty on a
        // timeout or a keyring error.
        job.setAutoDelete(false);
        job.setKey(QStringLiteral("service_secret"));
        QSignalSpy finished(&job, &QKeychain::Job::finished);
        job.start();
        if (!finished.wait(longWait) || job.error() != QKeychain::NoError)
            return {};
        return job.textData().toUtf8();
    }

    // The client's tree once it is up, waiting for the window to appear.
    AccessibleApp accessibleClient()
    {
        QString service;
        // The process id is read afresh on each poll. On timeout only a warning is logged and an
        // app with an empty name comes back, so the press that follows fails and lists what it
        // saw.
        if (!QTest::qWaitFor([&] { return !(service = AccessibleApp::of(client->processId())).isEmpty(); }, longWait))
            qWarning("The client published no accessibility tree");
        return AccessibleApp(service);
    }

    // Waits for an enabled control of that name on screen, and presses it.
    static bool press(const AccessibleApp &app, const QString &name)
    {
        std::optional<AccessibleApp::Node> node;
        // find runs again on each poll, so a control that appears, or becomes enabled, after a
        // state change is still picked up.
        if (!QTest::qWaitFor([&] { return (node = app.find(name, true)) && node->enabled(); }, longWait)) {
            // On timeout every named node is logged with its flags and actions, which tells a
            // missing control from a hidden or disabled one.
            QStringList seen;
            for (const AccessibleApp::Node &shown : app.nodes())
                if (!shown.name.isEmpty())
                    seen << QStringLiteral("%1 [%2%3%4]").arg(shown.name, shown.showing() ? "showing " : "",
                                                              shown.enabled() ? "enabled " : "", shown.actions.join(','));
            qWarning("No enabled \"%s\" on screen among:\n%s", qPrintable(name), qPrintable(seen.join('\n')));
            return false;
        }
        return app.press(*node);
    }

    QString demoWithOtherCa()
    {
        const QString folder = tmp.filePath(QStringLiteral("other-ca"));
        QDir().mkpath(folder);
        QProcess ca;
        ca.setWorkingDirectory(folder);
        // Makes a fresh CA valid for one hour in its own folder; the certificate's lines are then
        // re-indented four spaces under a two-space ca key.
        ca.start(QStringLiteral("nebula-cert"), {QStringLiteral("ca"), QStringLiteral("-name"),
                                                 QStringLiteral("Another CA"), QStringLiteral("-duration"),
                                                 QStringLiteral("1h")});
        if (!ca.waitForFinished(longWait) || ca.exitCode() != 0)
            return {};
        QFile pem(folder + QStringLiteral("/ca.crt"));
        if (!pem.open(QIODevice::ReadOnly))
            return {};
        QString block = QStringLiteral("  ca: |\n");
        for (const QString &line : QString::fromUtf8(pem.readAll()).trimmed().split(QLatin1Char('\n')))
            block += QStringLiteral("    ") + line + QLatin1Char('\n');
        // Same host certificate and key, trusting a CA that signed neither end.
        const qsizetype start = demoConfig.indexOf(QStringLiteral("  ca: |\n"));
        const qsizetype end = demoConfig.indexOf(QStringLiteral("  cert: |\n"));
        // The splice needs the ca block followed later by the cert block; a missing marker, or
        // cert coming first, gives an empty result.
        if (start < 0 || end < start)
            return {};
        return demoConfig.left(start) + block + demoConfig.mid(end);
    }

private slots:
    void initTestCase()
    {
        guard = std::make_unique<ProcessGuard>();
        QVERIFY2(QFileInfo(exe).isExecutable(), "PELLAR_GROVE_EXE must name the built client");
        // Any arm build uses the arm64 service binary bundled beside the client; every other build
        // uses amd64.
        const QString arch = QSysInfo::buildCpuArchitecture().contains(QLatin1String("arm")) ? "arm64" : "amd64";
        wendleExe = QFileInfo(exe).absolutePath() + QStringLiteral("/data/bundle/resources/wendle-linux-") + arch;
        QVERIFY2(QFileInfo(wendleExe).isExecutable(), qPrintable(wendleExe + " is missing: build the wendle target"));
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs the session bus of scripts/run-tests.sh");
        // A service already listening would answer in place of the one the client installs.
        QVERIFY2(!portOpen(), "something already listens on port 27475");
        QVERIFY(tmp.isValid());

        // A fresh home for the client; the bus, the keyring and the screen stay.
        clientEnv = QProcessEnvironment::systemEnvironment();
        // Each variable gets a folder named after it in lower case under tmp; the state home is
        // then moved to state so stateDir() matches it.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = tmp.filePath(QString::fromLatin1(name).toLower());
            QVERIFY(QDir().mkpath(folder));
            clientEnv.insert(QString::fromLatin1(name), folder);
        }
        clientEnv.insert(QStringLiteral("XDG_STATE_HOME"), tmp.filePath(QStringLiteral("state")));
        // The configuration is stored as the client stores it, in its preferences file.
        QCoreApplication::setOrganizationName(QStringLiteral("Pellar Grove"));
        QCoreApplication::setApplicationName(QStringLiteral("Pellar Grove"));
        // Organization, application and config path match the client's environment, so QSettings
        // here writes the file the client reads.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, clientEnv.value(QStringLiteral("XDG_CONFIG_HOME")));
        // The update check stays on loopback too: a closed port, refused at once.
        QSettings().setValue(QStringLiteral("update_check_url"), QStringLiteral("https://127.0.0.1:9/app-version.txt"));

        lighthouse.setProcessChannelMode(QProcess::MergedChannels);
        const QString demo = tmp.filePath(QStringLiteral("demo"));
        // The demo script runs in the foreground on the picked UDP port under tmp, so its process
        // is the one the guard records.
        lighthouse.start(QStringLiteral("bash"), {QFINDTESTDATA("../scripts/demo-network.sh"), QStringLiteral("--dir"),
                                                  demo, QStringLiteral("--port"), QString::number(freeUdpPort()),
                                                  QStringLiteral("--foreground")});
        QVERIFY(lighthouse.waitForStarted(longWait));
        guard->add(ProcessId::of(lighthouse.processId()));
        QByteArray output;
        // Polls the merged output until the interface is active or the script exits; if it exited,
        // the check prints what it said.
        const bool settled = QTest::qWaitFor([&] {
            output += lighthouse.readAll();
            return output.contains("Nebula interface is active") || lighthouse.state() == QProcess::NotRunning;
        }, longWait);
        QVERIFY2(settled && output.contains("Nebula interface is active"), output.constData());
        QFile host(demo + QStringLiteral("/host.yml"));
        QVERIFY(host.open(QIODevice::ReadOnly));
        demoConfig = QString::fromUtf8(host.readAll());

        // The adaptors are children of a11yRoot and are exported at /org/a11y/bus, where a Qt
        // application asks org.a11y.Bus for its bus.
        new A11yBus(&a11yRoot);
        new A11yStatus(&a11yRoot);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(QStringLiteral("/org/a11y/bus"), &a11yRoot, QDBusConnection::ExportAdaptors));
        // If another process owns this name, the client would ask it for its bus instead of this
        // test's.
        QVERIFY2(bus.registerService(QStringLiteral("org.a11y.Bus")), "org.a11y.Bus is taken on this bus");
    }

    void cleanup()
    {
        // Runs after each test function; output and the service log are dumped only when that test
        // failed.
        if (QTest::currentTestFailed()) {
            qWarning("Client output:\n%s", clientOutput.constData());
            QFile log(stateDir() + QStringLiteral("/wendle.log"));
            if (log.open(QIODevice::ReadOnly))
                qWarning("Service log:\n%s", log.readAll().constData());
        }
    }

    void cleanupTestCase()
    {
        // The client is stopped first, then the service is stopped through its own binary with the
        // client's environment, and finally the guard, the lighthouse and the bus name.
        stopClient();
        // Only the service of this test's own state folder.
        if (clientEnv.contains(QStringLiteral("XDG_STATE_HOME"))) {
            noteServiceProcesses();
            QProcess stop;
            stop.setProcessEnvironment(clientEnv);
            stop.start(wendleExe, {QStringLiteral("stop")});
            stop.waitForFinished(longWait);
        }
        guard->stopAll();
        lighthouse.terminate();
        if (!lighthouse.waitForFinished(5000))
            lighthouse.kill();
        lighthouse.waitForFinished();
        QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.a11y.Bus"));
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/a11y/bus"));
    }

    // Fresh home: the client finds no service, installs the bundled one with
    // its keyring secret, and connects through real Nebula.
    void connectsThroughNebula()
    {
        // Saved before the first start, so the client finds a configuration on a fresh home.
        await(ConfigService::saveConfig(demoConfig));
        QVERIFY(startClient());
        // A client exit also ends the wait early; the two checks after it tell which case
        // happened.
        QTRY_VERIFY_WITH_TIMEOUT(clientSaid("Service installed successfully") || client->state() == QProcess::NotRunning,
                                 longWait);
        QVERIFY(clientSaid("Service not running, installing..."));
        QVERIFY(clientSaid("Service installed successfully"));
        noteServiceProcesses();

        // The service took the secret the client keeps in the keyring.
        const QByteArray secret = secretFromKeyring();
        // Read through the same keychain API the client uses; the test requires exactly 32 bytes.
        QCOMPARE(secret.size(), 32);
        QCOMPARE(member(askService("/version", secret), "message"), QStringLiteral("4"));

        const AccessibleApp app = accessibleClient();
        QVERIFY(press(app, QStringLiteral("Connect")));
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("Connected")).has_value(), longWait);
        // Recorded again now that the tunnel is up, so the Nebula child joins the guard.
        noteServiceProcesses();
        QTRY_VERIFY_WITH_TIMEOUT(clientSaid("Received apparent status is connected"), longWait);
        QCOMPARE(member(askService("/status", secret), "message"), QStringLiteral("connected"));
        // The handshake line shows the tunnel reached the lighthouse, not just that the reported
        // status changed.
        QVERIFY(member(askService("/logs", secret), "data").contains(handshakeLine));
    }

    // The Logs tab holds Nebula's own lines: what its Copy button copies.
    void logsTabHoldsNebulaLines()
    {
        // Needs the client started by connectsThroughNebula; run alone, this test fails here.
        QVERIFY(client);
        const AccessibleApp app = accessibleClient();
        // Cleared first so the wait below cannot pass on text copied earlier.
        QGuiApplication::clipboard()->clear();
        QVERIFY(press(app, QStringLiteral("Logs")));
        QVERIFY(press(app, QStringLiteral("Copy")));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(handshakeLine), longWait);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("Nebula interface is active")));
        // Back on the VPN tab, where the next test looks for Disconnect.
        QVERIFY(press(app, QStringLiteral("VPN")));
    }

    void disconnects()
    {
        QVERIFY(client);
        const AccessibleApp app = accessibleClient();
        QVERIFY(press(app, QStringLiteral("Disconnect")));
        // The controller's "Disconnected", or the service's "disconnected"
        // that each status poll shows after it.
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("Disconnected"), false, Qt::CaseInsensitive).has_value(),
                                 longWait);
        QTRY_VERIFY_WITH_TIMEOUT(clientSaid("VPN disconnected successfully"), longWait);
        QCOMPARE(member(askService("/status", secretFromKeyring()), "message"), QStringLiteral("disconnected"));
    }

    // A new start finds the service running and current; a configuration whose
    // CA signed neither end makes Nebula log an error, and the client says so.
    void mismatchedCaShowsError()
    {
        // The client is restarted so it reads the changed configuration at launch, while the
        // service installed by the first test keeps running.
        stopClient();
        const QString mismatched = demoWithOtherCa();
        QVERIFY(!mismatched.isEmpty());
        await(ConfigService::saveConfig(mismatched));

        QVERIFY(startClient());
        // The absence of the install line shows the running service was reused rather than
        // reinstalled.
        QTRY_VERIFY_WITH_TIMEOUT(clientSaid("Service is up to date (version: 4)"), longWait);
        QVERIFY(!clientSaid("Installing wendle service..."));

        const AccessibleApp app = accessibleClient();
        QVERIFY(press(app, QStringLiteral("Connect")));
        // Error is what the screen shows, while the logs below hold the reason.
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("Error")).has_value(), longWait);
        noteServiceProcesses();
        const QString logs = member(askService("/logs", secretFromKeyring()), "data");
        QVERIFY2(logs.contains(QStringLiteral("level=error msg=\"Invalid certificate from host\"")), qPrintable(logs));
        QVERIFY(!logs.contains(handshakeLine));
    }
};

// Provides the application object and event loop that the clipboard and the waits rely on.
QTEST_MAIN(ClientEndToEndTest)
#include "e2e_client.moc"
