// The service program from the outside, as the client and a hostile web page
// would meet it: its command line, the protocol's answers, the guards, and
// real Nebula started, stopped and restarted against the demo lighthouse.
#include "process_guard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/stat.h>

using Json = nlohmann::json;

namespace {

// Must equal servicePort. Because the service uses this fixed port, initTestCase refuses to run
// when anything already listens on it.
constexpr quint16 port = 27475;
// Bounds socket reads and waits for Nebula log lines, and, doubled, each wendle command.
constexpr int longWait = 30000;
// Printable, without blanks and within 16 to 256 bytes, so install accepts it. The guards rows
// derive their wrong secrets from it.
const QByteArray secret = "Zq3vN8pL2xR7tK9mW4yH6jB1cF5gD0sA";

struct Answer
{
    int status = 0; // 0: no answer at all
    QByteArray head;
    Json json;
};

// Sends raw bytes, reads until the service hangs up.
Answer exchange(const QByteArray &raw, const QHostAddress &address = QHostAddress::LocalHost)
{
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(address, port);
    // No connection leaves status 0, which no test expects.
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write(raw);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    // Reads until the service hangs up or longWait passes, so a service that keeps the connection
    // open makes each exchange last the full 30 s.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < longWait) {
        socket.waitForReadyRead(1000);
        reply += socket.readAll();
    }
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.1 ") || split < 0)
        return answer;
    // Bytes 9 to 11 are the three status digits after "HTTP/1.1 ".
    answer.status = reply.mid(9, 3).toInt();
    answer.head = reply.left(split);
    const QByteArray body = reply.mid(split + 4);
    // A non-JSON body becomes a discarded value instead of throwing, so is_object checks fail
    // cleanly.
    answer.json = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    return answer;
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A request as the client makes it. Headers given here are added, and replace
// the client's Host and x-secret; a null value leaves that header out.
QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                   Headers headers = {})
{
    // Given names are lowercased before comparing, so "X-Secret" counts as x-secret and replaces
    // the default.
    auto has = [&headers](const QByteArray &name) {
        return std::any_of(headers.cbegin(), headers.cend(),
                           [&name](const auto &h) { return h.first.toLower() == name; });
    };
    if (!has("host"))
        headers.prepend({"Host", "localhost:27475"});
    if (!has("x-secret"))
        headers.append({"x-secret", secret});
    QByteArray raw = method + ' ' + target + " HTTP/1.1\r\n";
    // A null value leaves the header out, but an empty "" is still sent. The "no secret" and
    // "empty secret" rows rely on this difference.
    for (const auto &[name, value] : headers)
        if (!value.isNull())
            raw += name + ": " + value + "\r\n";
    // Only POST gets Content-Type and Content-Length, with "Content-Length: 0" for an empty body.
    if (method == "POST")
        raw += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\n";
    return raw + "\r\n" + body;
}

Answer get(const QByteArray &target)
{
    return exchange(request("GET", target));
}

Answer post(const QByteArray &target, const Json &body)
{
    // A null Json sends no body at all rather than the text "null"; post("/stop", nullptr) relies
    // on this.
    return exchange(request("POST", target, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump())));
}

QString message(const Answer &answer)
{
    const auto it = answer.json.find("message");
    return it != answer.json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString logs()
{
    const Answer answer = get("/logs");
    const auto it = answer.json.find("data");
    return it != answer.json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

int mode(const QString &path)
{
    struct stat info {};
    // Keeps the permission bits only, so the folder reads 0700. A missing path gives -1, which
    // matches no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

bool portOpen(const QHostAddress &address = QHostAddress::LocalHost)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    // Used both to show the service listens and to show nothing does.
    return socket.waitForConnected(2000);
}

} // namespace

class WendleServiceTest : public QObject
{
    Q_OBJECT

    QString exe = qEnvironmentVariable("WENDLE_EXE");
    // Holds the state home and the demo network, and is removed with the test object.
    QTemporaryDir tmp;
    QString stateHome;
    QString demoConfig;
    QProcess lighthouse;
    ProcessId lighthouseId;
    std::unique_ptr<ProcessGuard> guard; // every process seen, stopped at the end

    QString stateDir() const { return stateHome + QStringLiteral("/pellar-grove-wendle"); }

    struct Result
    {
        int code = -1;
        QString out, err;
    };

    // Every run points XDG_STATE_HOME into the temporary folder, and extra can override variables
    // such as PATH.
    Result wendle(const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.start(exe, arguments);
        Result result;
        // A command that hangs is killed and keeps code -1.
        if (!process.waitForFinished(longWait * 2)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // A crash also reads -1, so the checks for code > 0 do not accept it.
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The service the pid record names, remembered for cleanup.
    ProcessId recorded()
    {
        QFile file(stateDir() + QStringLiteral("/wendle.pid"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> parts = file.readAll().trimmed().split(' ');
        // Parses the "<pid> <start>" form that ProcessRecord::write produces; value() turns
        // missing parts into defaults.
        const ProcessId service{parts.value(0).toLongLong(), parts.value(1)};
        // Every service seen is guarded, so one left over by a failed check is still stopped.
        guard->add(service);
        return service;
    }

    // The service's running Nebula, if any.
    ProcessId nebulaOf(const ProcessId &service)
    {
        // Takes the service's first child as its Nebula; with no child, value(0) yields a default
        // id.
        const ProcessId nebula = ProcessId::childrenOf(service.pid).value(0);
        guard->add(nebula);
        return nebula;
    }

    void install(const QByteArray &withSecret = secret, const QProcessEnvironment &extra = {})
    {
        const Result result = wendle({QStringLiteral("install"), QStringLiteral("--secret"), QString::fromLatin1(withSecret)}, extra);
        QVERIFY2(result.code == 0, qPrintable(result.err));
        // Exit 0 alone is not enough: the recorded service must also be running.
        QVERIFY(recorded().alive());
    }

    static quint16 freeUdpPort()
    {
        QUdpSocket socket;
        // Port 0 lets the system pick a port. The socket closes on return, so the port is only
        // likely to be free when the lighthouse binds it.
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }

private slots:
    void initTestCase()
    {
        guard = std::make_unique<ProcessGuard>();
        QVERIFY(tmp.isValid());
        // Never the user's own state folder, whatever fails below.
        stateHome = tmp.filePath(QStringLiteral("state"));
        QVERIFY2(QFileInfo(exe).isExecutable(), "WENDLE_EXE must name the built service");
        QVERIFY2(!portOpen(), "something already listens on port 27475");

        // The demo lighthouse in the foreground: its pid is this QProcess's.
        const QString demo = tmp.filePath(QStringLiteral("demo"));
        lighthouse.setProcessChannelMode(QProcess::MergedChannels);
        // DEMO_NETWORK names a script run by bash. --foreground keeps the lighthouse in this
        // QProcess, so terminate at the end reaches it.
        lighthouse.start(QStringLiteral("bash"), {qEnvironmentVariable("DEMO_NETWORK"), QStringLiteral("--dir"), demo,
                                                  QStringLiteral("--port"), QString::number(freeUdpPort()),
                                                  QStringLiteral("--foreground")});
        QVERIFY(lighthouse.waitForStarted(longWait));
        lighthouseId = ProcessId::of(lighthouse.processId());
        guard->add(lighthouseId);
        QByteArray output;
        // Stops waiting early if the lighthouse exits; the check below then prints its output.
        QVERIFY(QTest::qWaitFor([&] {
            output += lighthouse.readAll();
            return output.contains("Nebula interface is active") || lighthouse.state() == QProcess::NotRunning;
        }, longWait));
        QVERIFY2(output.contains("Nebula interface is active"), output.constData());
        QFile host(demo + QStringLiteral("/host.yml"));
        QVERIFY(host.open(QIODevice::ReadOnly));
        // The demo host's configuration is what the tests send to /start.
        demoConfig = QString::fromUtf8(host.readAll());
    }

    void cleanupTestCase()
    {
        guard->stopAll();
        lighthouse.terminate();
        if (!lighthouse.waitForFinished(5000))
            lighthouse.kill();
        lighthouse.waitForFinished();
    }

    void cleanup()
    {
        // Stops the service, then any other guarded process except the lighthouse, which serves
        // every test.
        wendle({QStringLiteral("stop")});
        guard->stopAll(lighthouseId);
        // Each test starts with no secret, settings or pid record.
        QDir(stateDir()).removeRecursively();
        // The next install needs the port free, since install fails when the port is taken.
        QTRY_VERIFY_WITH_TIMEOUT(!portOpen(), longWait);
    }

    void commandLineMistakes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("nothing") << QStringList{} << "Usage";
        QTest::newRow("unknown verb") << QStringList{"start"} << "Usage";
        QTest::newRow("install without secret") << QStringList{"install"} << "Usage";
        QTest::newRow("secret flag without value") << QStringList{"update", "--secret"} << "Usage";
        QTest::newRow("short secret") << QStringList{"install", "--secret", "abc"} << "16 to 256";
        QTest::newRow("secret with a blank") << QStringList{"install", "--secret", "abcdefgh ijklmnopq"} << "without blanks";
        // With no state folder there is no secret, so run refuses and points to install.
        QTest::newRow("run before any install") << QStringList{"run"} << "install --secret";
    }
    void commandLineMistakes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, complaint);
        const Result result = wendle(arguments);
        // A code above 0 rules out both success and the -1 from a hang or crash.
        QVERIFY2(result.code > 0, qPrintable(result.err));
        QVERIFY2(result.err.contains(complaint), qPrintable(result.err));
        QVERIFY(!portOpen());
    }

    // What the client relies on: exit 0 means a service answers with this
    // secret; a second install replaces the first; stop ends it by its pid.
    void installReplaceAndStop()
    {
        install();
        const ProcessId first = recorded();
        QCOMPARE(message(get("/status")), QStringLiteral("disconnected"));

        // Everything the service keeps is its owner's alone.
        QCOMPARE(mode(stateDir()), 0700);
        // Each file is 0600, not just the folder.
        for (const char *name : {"secret", "wendle.pid", "wendle.log"})
            QCOMPARE(mode(stateDir() + QLatin1Char('/') + QLatin1String(name)), 0600);

        const QByteArray other = "another-secret-0123456789";
        install(other);
        const ProcessId second = recorded();
        // The second install ended the first service.
        QVERIFY(!first.alive());
        QVERIFY(second.pid != first.pid);
        // The default request still carries the old secret.
        QCOMPARE(get("/status").status, 401);
        QCOMPARE(exchange(request("GET", "/status", {}, {{"x-secret", other}})).status, 200);

        // Covers the "--secret=value" form as well as the separate argument.
        const Result update = wendle({QStringLiteral("update"), QStringLiteral("--secret=") + QString::fromLatin1(secret)});
        QVERIFY2(update.code == 0, qPrintable(update.err));
        QVERIFY(!second.alive());
        QVERIFY(recorded().alive());
        QCOMPARE(get("/status").status, 200);

        const ProcessId last = recorded();
        const Result stopped = wendle({QStringLiteral("stop")});
        QCOMPARE(stopped.code, 0);
        QVERIFY(!last.alive());
        QVERIFY(!portOpen());
        // stop removes the pid record, and a second stop with nothing running still exits 0.
        QVERIFY(!QFile::exists(stateDir() + QStringLiteral("/wendle.pid")));
        QCOMPARE(wendle({QStringLiteral("stop")}).code, 0);
    }

    // A stranger on the port is not taken for the service.
    void installFailsWhenThePortIsTaken()
    {
        QTcpServer squatter;
        // The port is taken on the same loopback address the service uses.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));
        const Result result = wendle({QStringLiteral("install"), QStringLiteral("--secret"), QString::fromLatin1(secret)});
        QVERIFY(result.code != 0);
        QVERIFY2(result.err.contains(QStringLiteral("cannot listen on 127.0.0.1:27475")), qPrintable(result.err));
        // Should a check fail first, the server still closes when it goes out of scope.
        squatter.close();
    }

    void protocol_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // the "message" member

        QTest::newRow("status") << QByteArray("GET") << QByteArray("/status") << QByteArray() << 200 << "disconnected";
        QTest::newRow("version") << QByteArray("GET") << QByteArray("/version") << QByteArray() << 200 << "4";
        // The folder is new for each row, so auto-connect starts false.
        QTest::newRow("auto-connect read") << QByteArray("GET") << QByteArray("/config?setting=auto-connect")
                                           << QByteArray() << 200 << "auto-connect=false";
        // The value is the string "true"; the "boolean value" row shows that a JSON true is
        // refused.
        QTest::newRow("auto-connect write") << QByteArray("POST") << QByteArray("/config")
                                            << QByteArray("{\"setting\":\"auto-connect\",\"value\":\"true\"}") << 200
                                            << "auto-connect=true";
        QTest::newRow("stop while stopped") << QByteArray("POST") << QByteArray("/stop") << QByteArray() << 200 << "stopped";
        QTest::newRow("logs") << QByteArray("GET") << QByteArray("/logs") << QByteArray() << 200 << "ok";

        const QString unknownSetting = "Unknown setting; the one setting is auto-connect";
        QTest::newRow("other setting read") << QByteArray("GET") << QByteArray("/config?setting=dns") << QByteArray()
                                            << 400 << unknownSetting;
        QTest::newRow("other setting write") << QByteArray("POST") << QByteArray("/config")
                                             << QByteArray("{\"setting\":\"dns\",\"value\":\"true\"}") << 400 << unknownSetting;
        QTest::newRow("boolean value") << QByteArray("POST") << QByteArray("/config")
                                       << QByteArray("{\"setting\":\"auto-connect\",\"value\":true}") << 400
                                       << "The value of auto-connect is \"true\" or \"false\"";
        const QString startShape = "Expected {\"config\": \"<configuration text>\"}";
        QTest::newRow("start without config") << QByteArray("POST") << QByteArray("/start") << QByteArray("{}") << 400 << startShape;
        // The config member must be a string: an object, a missing member and a body that is not
        // JSON get the same message.
        QTest::newRow("start with nested object") << QByteArray("POST") << QByteArray("/start")
                                                  << QByteArray("{\"config\":{\"pki\":{}}}") << 400 << startShape;
        QTest::newRow("start with plain text") << QByteArray("POST") << QByteArray("/start") << QByteArray("pki:") << 400 << startShape;
        QTest::newRow("wrong method") << QByteArray("POST") << QByteArray("/status") << QByteArray() << 405 << "Method not allowed";
        QTest::newRow("other method") << QByteArray("DELETE") << QByteArray("/logs") << QByteArray() << 405 << "Method not allowed";
        QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/shutdown") << QByteArray() << 404 << "Not found";
    }
    void protocol()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, expected);
        // Each row installs anew, because cleanup tears the service down after every row.
        install();

        const Answer answer = exchange(request(method, target, body));
        QCOMPARE(answer.status, status);
        // Error answers are JSON too, with the same content type.
        QVERIFY(answer.head.toLower().contains("content-type: application/json"));
        QVERIFY(answer.json.is_object());
        QCOMPARE(message(answer), expected);
        if (target == "/logs" && status == 200)
            QVERIFY(answer.json.value("data", Json()).is_string());
    }

    void guards_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<int>("status");

        // Uses request()'s defaults: Host localhost:27475 and the right secret.
        QTest::newRow("as the client sends it") << Headers{} << 200;
        QTest::newRow("host by IPv4 address") << Headers{{"Host", "127.0.0.1:27475"}} << 200;
        QTest::newRow("host by IPv6 address") << Headers{{"Host", "[::1]:27475"}} << 200;
        QTest::newRow("host in capitals") << Headers{{"Host", "LOCALHOST:27475"}} << 200;

        // The null value leaves the header out entirely, while the next row sends it empty.
        QTest::newRow("no secret") << Headers{{"x-secret", QByteArray()}} << 401;
        QTest::newRow("empty secret") << Headers{{"x-secret", ""}} << 401;
        // These rows change only the last byte, drop one byte or add one, so only the exact secret
        // is accepted.
        QTest::newRow("wrong secret") << Headers{{"x-secret", "Zq3fA3qV6pH6eM3qV3uI1gK3mH0rL4dT"}} << 401;
        QTest::newRow("secret's prefix") << Headers{{"x-secret", secret.left(31)}} << 401;
        QTest::newRow("secret and more") << Headers{{"x-secret", secret + "A"}} << 401;
        // Two headers differing only in case count as a duplicate, and this gives 400 rather than
        // 401.
        QTest::newRow("secret twice") << Headers{{"x-secret", secret}, {"X-Secret", secret}} << 400;

        // Any Origin or Referer is refused, even one naming the service itself.
        QTest::newRow("origin") << Headers{{"Origin", "http://localhost:27475"}} << 403;
        QTest::newRow("null origin") << Headers{{"Origin", "null"}} << 403;
        QTest::newRow("referer") << Headers{{"Referer", "http://example.com/page"}} << 403;
        // Refused: a Host other than localhost or a loopback address, one without a port or with
        // another port, or no Host at all.
        QTest::newRow("rebound name") << Headers{{"Host", "attacker.example:27475"}} << 403;
        QTest::newRow("host without port") << Headers{{"Host", "localhost"}} << 403;
        QTest::newRow("host with other port") << Headers{{"Host", "localhost:8080"}} << 403;
        QTest::newRow("no host") << Headers{{"Host", QByteArray()}} << 403;
    }
    void guards()
    {
        QFETCH(Headers, headers);
        QFETCH(int, status);
        install();

        const Answer answer = exchange(request("GET", "/version", {}, headers));
        QCOMPARE(answer.status, status);
        QVERIFY(answer.json.is_object());
        if (status == 200)
            QCOMPARE(message(answer), QStringLiteral("4"));
        else
            QVERIFY(!message(answer).isEmpty() && message(answer) != QStringLiteral("4"));
    }

    // Both loopback addresses answer, since the client asks for "localhost";
    // no other address of the machine does.
    void listensOnLoopbackOnly()
    {
        install();
        // IPv6 loopback is checked only where it is reachable.
        if (portOpen(QHostAddress::LocalHostIPv6))
            QCOMPARE(exchange(request("GET", "/status"), QHostAddress::LocalHostIPv6).status, 200);
        else
            qWarning("no IPv6 loopback on this machine");
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            // Non-loopback IPv4 addresses must not accept connections.
            if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
                QVERIFY2(!portOpen(address), qPrintable(address.toString()));
        }
    }

    void boundedRequests_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");

        const QByteArray head = "Host: localhost:27475\r\nx-secret: " + secret + "\r\n";
        // Declares 2097152 bytes but sends only 64 KiB, so the answer has to come from the
        // declared length alone.
        QTest::newRow("body over the limit") << QByteArray("POST /start HTTP/1.1\r\n" + head
                                                           + "Content-Length: 2097152\r\n\r\n" + QByteArray(65536, 'x'))
                                             << 413;
        // A chunked body is refused with 411, so only bodies with a stated length are read.
        QTest::newRow("chunked body") << QByteArray("POST /start HTTP/1.1\r\n" + head
                                                    + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                                      << 411;
        // A single 20000-byte header line.
        QTest::newRow("headers over the limit") << QByteArray("GET /status HTTP/1.1\r\n" + head + "X-Pad: "
                                                              + QByteArray(20000, 'p') + "\r\n\r\n")
                                                << 431;
        // Two Content-Length headers are refused even though the second one matches the body.
        QTest::newRow("two lengths") << QByteArray("POST /stop HTTP/1.1\r\n" + head
                                                   + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello")
                                     << 400;
        QTest::newRow("malformed request line") << QByteArray("GET /status\r\n" + head + "\r\n") << 400;
        // A header line that starts with a space is a continuation (folding) and is refused.
        QTest::newRow("folded header") << QByteArray("GET /status HTTP/1.1\r\n" + head + " folded\r\n\r\n") << 400;
    }
    void boundedRequests()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        install();

        const Answer answer = exchange(raw);
        QCOMPARE(answer.status, status);
        QVERIFY(!message(answer).isEmpty());
        // Still serving.
        QCOMPARE(get("/status").status, 200);
    }

    // A request that never completes is cut off, and does not block others.
    void stalledRequest()
    {
        install();
        QTcpSocket stalled;
        stalled.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(stalled.waitForConnected(5000));
        // The headers never end with a blank line, so the request stays incomplete.
        stalled.write("GET /status HTTP/1.1\r\nHost: localhost:27475\r\n");
        QVERIFY(stalled.waitForBytesWritten(5000));
        // Another client is served while the stalled connection is still open.
        QCOMPARE(get("/status").status, 200);
        QByteArray reply;
        // Each retry adds to reply, so bytes that arrive in pieces still form the status line.
        QTRY_VERIFY_WITH_TIMEOUT((reply += stalled.readAll()).startsWith("HTTP/1.1 408 "), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::UnconnectedState, longWait);
    }

    void startStopStart()
    {
        install();
        const ProcessId service = recorded();
        const Json start{{"config", demoConfig.toStdString()}};

        QCOMPARE(post("/start", start).status, 200);
        QCOMPARE(message(get("/status")), QStringLiteral("connected"));
        // Waits up to longWait for that line to appear in the log.
        QTRY_VERIFY_WITH_TIMEOUT(logs().contains(QStringLiteral("Handshake message received")), longWait);
        const ProcessId nebula = nebulaOf(service);
        QVERIFY(nebula.alive());

        // The configuration went to the fixed, private file, as sent.
        const QString stored = stateDir() + QStringLiteral("/nebula.yml");
        QCOMPARE(mode(stored), 0600);
        QFile file(stored);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), demoConfig);

        QCOMPARE(post("/stop", nullptr).status, 200);
        QCOMPARE(message(get("/status")), QStringLiteral("disconnected"));
        // /stop ended the child process.
        QVERIFY(!nebula.alive());
        // The log outlives stop.
        QVERIFY(logs().contains(QStringLiteral("Handshake message received")));

        // A second start has a log of its own.
        QCOMPARE(post("/start", start).status, 200);
        QCOMPARE(message(get("/status")), QStringLiteral("connected"));
        QTRY_VERIFY_WITH_TIMEOUT(logs().contains(QStringLiteral("Handshake message received")), longWait);
        // Exactly one start line shows that the second start cleared the log.
        QCOMPARE(logs().count(QStringLiteral("wendle: starting")), 1);

        // Starting while running replaces the running Nebula.
        const ProcessId before = nebulaOf(service);
        QCOMPARE(post("/start", start).status, 200);
        // The earlier child is gone by the time the answer arrives.
        QVERIFY(!before.alive());
        QVERIFY(nebulaOf(service).alive());
    }

    // A configuration Nebula refuses: it exits, and its own error is in the log.
    void nebulaThatExits()
    {
        install();
        // Start succeeds with 200 because the program launches; the child then fails on the
        // missing file and exits.
        QCOMPARE(post("/start", Json{{"config", "pki:\n  ca: /nonexistent/ca.crt\n"}}).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(message(get("/status")), QStringLiteral("disconnected"), longWait);
        QVERIFY2(logs().contains(QStringLiteral("level=error")), qPrintable(logs()));
        // This line comes from the runner's finished handler with the child's exit code.
        QVERIFY(logs().contains(QStringLiteral("wendle: nebula exited with code 1")));
    }

    void nebulaProgram_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("complaint");
        // PATH names a folder that does not exist and no settings name a program, so the lookup
        // fails.
        QTest::newRow("not on PATH") << QByteArray() << "/nonexistent" << "Nebula was not found on PATH";
        QTest::newRow("named but missing") << QByteArray("{\"nebula\": \"/nonexistent/nebula\"}") << QString()
                                           << "is not an executable file: /nonexistent/nebula";
        // Refused although the normal PATH, which the other tests use to run Nebula, holds a
        // program by that name.
        QTest::newRow("named by a relative path") << QByteArray("{\"nebula\": \"nebula\"}") << QString()
                                                  << "is not an executable file: nebula";
    }
    void nebulaProgram()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, path);
        QFETCH(QString, complaint);
        QProcessEnvironment extra;
        if (!path.isEmpty())
            extra.insert(QStringLiteral("PATH"), path);
        // Made ahead so settings.json exists before install; ensure then accepts the folder and
        // narrows it to 0700.
        QVERIFY(QDir().mkpath(stateDir()));
        if (!settings.isEmpty()) {
            QFile file(stateDir() + QStringLiteral("/settings.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        // The extra environment goes to install, so the service inherits the changed PATH.
        install(secret, extra);

        const Answer answer = post("/start", Json{{"config", demoConfig.toStdString()}});
        // A failed program lookup answers 500 and leaves the state disconnected.
        QCOMPARE(answer.status, 500);
        QVERIFY2(message(answer).contains(complaint), qPrintable(message(answer)));
        QCOMPARE(message(get("/status")), QStringLiteral("disconnected"));
    }

    void autoConnectKeptAcrossRestart()
    {
        install();
        const Json on{{"setting", "auto-connect"}, {"value", "true"}};
        QCOMPARE(post("/config", on).status, 200);
        QCOMPARE(post("/start", Json{{"config", demoConfig.toStdString()}}).status, 200);
        const ProcessId nebula = nebulaOf(recorded());
        QVERIFY(nebula.alive());

        // Stopping the service stops its Nebula too.
        QCOMPARE(wendle({QStringLiteral("stop")}).code, 0);
        QVERIFY(!nebula.alive());

        // The new service reads the stored setting and starts the stored configuration on its own.
        install();
        QCOMPARE(message(get("/config?setting=auto-connect")), QStringLiteral("auto-connect=true"));
        QCOMPARE(message(get("/status")), QStringLiteral("connected"));
        QTRY_VERIFY_WITH_TIMEOUT(logs().contains(QStringLiteral("Handshake message received")), longWait);

        const Json off{{"setting", "auto-connect"}, {"value", "false"}};
        QCOMPARE(post("/config", off).status, 200);
        // install replaces the running service; with auto-connect off, the new one starts nothing.
        install();
        QCOMPARE(message(get("/config?setting=auto-connect")), QStringLiteral("auto-connect=false"));
        QCOMPARE(message(get("/status")), QStringLiteral("disconnected"));
    }

    // Nebula must not outlive a service that is killed outright.
    void killedServiceTakesNebulaAlong()
    {
        install();
        const ProcessId service = recorded();
        QCOMPARE(post("/start", Json{{"config", demoConfig.toStdString()}}).status, 200);
        const ProcessId nebula = nebulaOf(service);
        QVERIFY(nebula.alive());

        ::kill(pid_t(service.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!nebula.alive(), longWait);
        // The stale record does not fool the next start.
        install();
        QCOMPARE(get("/status").status, 200);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(WendleServiceTest)
#include "test_wendle_service.moc"
