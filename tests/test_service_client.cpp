// The service client against a fake service on loopback: errors, encodings,
// the status poll and the connection-per-request rule.
#include "console_capture.h"
#include "fake_wendle.h"
#include "task_helpers.h"
#include "services/desktop_vpn_service.h"
#include "services/service_error.h"
#include "timing.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using Json = DesktopVpnService::Json;
using Reply = FakeWendle::Reply;
// Required so Reply can be used as a QTest data column.
Q_DECLARE_METATYPE(FakeWendle::Reply)


class ServiceClientTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeWendle> fake;
    std::unique_ptr<DesktopVpnService> service;

private slots:
    void initTestCase() { timing::setScale(0.05); }

    void init()
    {
        fake = std::make_unique<FakeWendle>();
        QVERIFY(fake->listen());
        // Each test gets a new client pointed at the new loopback server, so no state is shared
        // between tests.
        service = DesktopVpnService::_internal();
        service->setBaseUrl(fake->baseUrl());
    }

    void cleanup()
    {
        service.reset();
        fake.reset();
    }

    void errorKinds_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected");
        // A Reply built from two fields leaves content type and the other fields at their
        // defaults; the plain-text row sets the type explicitly.
        auto json = [](int status, QByteArray body) { return Reply{status, body}; };
        // Only a refusal whose JSON object carries a text message becomes REQUEST_FAILED with that
        // message. A refusal without one gets "Unknown error", and 201 shows that a 2xx other than
        // 200 is still a refusal.
        QTest::newRow("refused with message") << json(500, "{\"message\":\"config rejected\"}")
                                              << "ServiceError(REQUEST_FAILED, config rejected, null, null)";
        QTest::newRow("refused, no message") << json(400, "{}") << "ServiceError(REQUEST_FAILED, Unknown error, null, null)";
        QTest::newRow("201 is not success") << json(201, "{}") << "ServiceError(REQUEST_FAILED, Unknown error, null, null)";
        // Bodies that cannot be read as a JSON object, and a dropped connection, all end up as
        // NETWORK_ERROR.
        QTest::newRow("204 with no body") << json(204, "") << "NETWORK_ERROR";
        QTest::newRow("plain-text refusal") << Reply{500, "oops", "text/plain"} << "NETWORK_ERROR";
        QTest::newRow("200 empty body") << json(200, "") << "NETWORK_ERROR";
        QTest::newRow("200 array") << json(200, "[]") << "NETWORK_ERROR";
        QTest::newRow("message not text") << json(500, "{\"message\":5}") << "NETWORK_ERROR";
        Reply dropped;
        dropped.drop = true;
        QTest::newRow("hang-up") << dropped << "NETWORK_ERROR";
    }

    void errorKinds()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        fake->setReply("POST /start", reply);
        QString code;
        // failureOf also writes the error code into code.
        const auto failure = failureOf(service->connect(QStringLiteral("{}")), &code);
        QVERIFY(failure);
        // A network error carries the underlying exception's text, so only its fixed prefix is
        // compared.
        if (expected == ServiceError::networkError) {
            QCOMPARE(code, ServiceError::networkError);
            QVERIFY2(failure->startsWith("ServiceError(NETWORK_ERROR, Failed to communicate with service: "),
                     qPrintable(*failure));
        } else {
            QCOMPARE(*failure, expected);
        }
    }

    void noServiceAndUnsupportedMethod()
    {
        // With the listener closed the connection is refused, which reports as a network error.
        fake->close();
        QString code;
        QVERIFY(failureOf(service->getLogs(), &code));
        QCOMPARE(code, ServiceError::networkError);

        // A method the client does not support is wrapped in the same network-error form.
        const auto failure = failureOf(service->_sendRequest(QStringLiteral("PUT"), QStringLiteral("/start")));
        QCOMPARE(*failure, QStringLiteral("ServiceError(NETWORK_ERROR, Failed to communicate with service: "
                                          "Exception: Unsupported HTTP method: PUT, null, null)"));
    }

    // The deadline covers the whole exchange, so a service that keeps
    // sending a byte at a time still runs out of time.
    void deadlineOnDrippingAnswer()
    {
        // The body is 211 bytes; at one byte every 50 ms that is about 10.5 s, so the exchange
        // runs long even though bytes keep arriving.
        Reply slow{200, "{\"data\":\"" + QByteArray(200, 'x') + "\"}"};
        slow.dripMs = 50;
        fake->setReply("GET /logs", slow);
        QString code;
        const auto failure = failureOf(service->getLogs(), &code);
        QVERIFY(failure);
        QCOMPARE(code, ServiceError::networkError);
        QVERIFY2(failure->contains("TimeoutException"), qPrintable(*failure));
    }

    void requestEncodings()
    {
        // The configuration holds a non-ASCII character and an escaped newline, to check that both
        // survive the round trip.
        await(service->connect(QStringLiteral("{\"pki\":{\"ca\":\"é\\n\"}}")));
        await(service->disconnect());
        await(service->setAutoConnect(false));
        await(service->getLogs());

        // value(0) yields an empty request if none was recorded, so the header checks below fail
        // instead of crashing.
        const auto start = fake->requests("POST /start").value(0);
        QCOMPARE(start.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(start.hasHeader("x-secret"));
        // The configuration travels as a string holding its own JSON text.
        const Json body = Json::parse(start.body.toStdString());
        QCOMPARE(body.size(), 1u);
        QCOMPARE(QString::fromStdString(body.at("config").get<std::string>()),
                 QStringLiteral("{\"pki\":{\"ca\":\"é\\n\"}}"));

        const auto stop = fake->requests("POST /stop").value(0);
        QCOMPARE(stop.header("Content-Type"), QByteArray("application/json"));
        // Stop sends an empty body with an explicit zero length, yet still labels it as JSON.
        QCOMPARE(stop.body, QByteArray());
        QCOMPARE(stop.header("Content-Length"), QByteArray("0"));

        const auto config = fake->requests("POST /config").value(0);
        // The value goes out as the text "false", not as a JSON boolean.
        QCOMPARE(config.body, QByteArray("{\"setting\":\"auto-connect\",\"value\":\"false\"}"));

        const auto logs = fake->requests("GET /logs").value(0);
        // A GET carries the secret but no content type.
        QVERIFY(!logs.hasHeader("Content-Type"));
        QVERIFY(logs.hasHeader("x-secret"));
    }

    void answerDecoding_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("data");
        // When decoded as Latin-1, the two UTF-8 bytes of é become two characters, which gives the
        // "Ã©" expected in those rows.
        const QByteArray utf8 = "{\"data\":\"caf\xc3\xa9\"}";
        // Only JSON without a charset, or an explicit UTF-8 charset (quoted or not), is decoded as
        // UTF-8; every other case uses Latin-1.
        QTest::newRow("json without charset is UTF-8") << QByteArray("application/json") << utf8 << "café";
        QTest::newRow("declared latin-1") << QByteArray("application/json; charset=ISO-8859-1") << utf8 << "cafÃ©";
        QTest::newRow("other type is latin-1") << QByteArray("text/plain") << utf8 << "cafÃ©";
        QTest::newRow("no type is latin-1") << QByteArray() << utf8 << "cafÃ©";
        QTest::newRow("quoted charset") << QByteArray("text/plain; charset=\"utf-8\"") << utf8 << "café";
    }

    void answerDecoding()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, data);
        fake->setReply("GET /logs", Reply{200, body, contentType});
        QCOMPARE(await(service->getLogs()), data);
    }

    void logsMember_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logs");
        // A null or missing data member yields empty logs, while a number is a type error rather
        // than being turned into text.
        QTest::newRow("null") << QByteArray("{\"data\":null}") << "";
        QTest::newRow("missing") << QByteArray("{}") << "";
        QTest::newRow("text") << QByteArray("{\"data\":\"a\\nb\"}") << "a\nb";
        QTest::newRow("number") << QByteArray("{\"data\":5}") << "TypeError";
    }

    void logsMember()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, logs);
        fake->setJson("GET /logs", 200, body);
        if (logs == "TypeError")
            QVERIFY(failureOf(service->getLogs())->startsWith("TypeError: "));
        else
            QCOMPARE(await(service->getLogs()), logs);
    }

    void autoConnectParsing_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("line");
        const QString on = "Auto-connect is enabled.", off = "Auto-connect is disabled.";
        const QString fallback = "Failed to parse auto-connect setting, defaulting to false.";
        // Taken together, the rows set the rule: the message must contain "auto-connect=",
        // otherwise a warning is logged and the value is false. Only the text between the first
        // and second "=" counts, compared to "true" without case and without trimming; so " true"
        // is false and "mode=x auto-connect=true" reads "x auto-connect".
        QTest::newRow("true") << "auto-connect=true" << true << on;
        QTest::newRow("capitals") << "auto-connect=TRUE" << true << on;
        QTest::newRow("false") << "auto-connect=false" << false << off;
        QTest::newRow("blank before") << "auto-connect= true" << false << off;
        QTest::newRow("empty") << "auto-connect=" << false << off;
        QTest::newRow("other word") << "auto-connect=yes" << false << off;
        QTest::newRow("second =") << "auto-connect=true=x" << true << on;
        QTest::newRow("earlier =") << "mode=x auto-connect=true" << false << off;
        QTest::newRow("no hyphen") << "autoconnect=true" << false << fallback;
    }

    void autoConnectParsing()
    {
        QFETCH(QString, message);
        QFETCH(bool, enabled);
        QFETCH(QString, line);
        // Building the body with the JSON library escapes the message correctly.
        fake->setJson("GET /config?setting=auto-connect", 200,
                      QByteArray::fromStdString(Json{{"message", message.toStdString()}}.dump()));
        ConsoleCapture console;
        QCOMPARE(await(service->getAutoConnect()), enabled);
        QVERIFY(console.contains("[DesktopVpnService] " + line));
    }

    void autoConnectWithoutMessageFails()
    {
        // Without a message member the call fails, unlike the no-hyphen row, which falls back to
        // false.
        fake->setJson("GET /config?setting=auto-connect", 200, "{}");
        QVERIFY(failureOf(service->getAutoConnect()));
    }

    // A fresh connection for every request, even though the service would
    // keep one open.
    void connectionPerRequest()
    {
        for (int i = 0; i < 3; ++i)
            await(service->getLogs());
        QCOMPARE(fake->requests().size(), 3);
        // Three sequential requests open three connections; none is reused.
        QCOMPARE(fake->connectionCount(), 3);
    }

    void disconnectNeverFails()
    {
        fake->close();
        ConsoleCapture console;
        // Disconnect logs the network error but still completes, and its last line reports
        // disconnection.
        QVERIFY(!failureOf(service->disconnect()));
        QVERIFY(console.indexOf("Error during disconnect: ServiceError(NETWORK_ERROR") >= 0);
        QCOMPARE(console.lines().last(), QStringLiteral("[DesktopVpnService] Disconnected."));
    }
};

// The status poll, driven by the real timer with shortened periods.
class StatusPollTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeWendle> fake;
    std::unique_ptr<DesktopVpnService> service;
    QStringList published;
    // Reset first in cleanup, so the listener is gone before the service is destroyed.
    std::unique_ptr<Subscription> subscription;

    void startPolling()
    {
        // Every value the status stream publishes is appended to published.
        subscription = service->statusStream().listen([this](const QString &s) { published.append(s); });
        // The status poll starts at the end of initialize; the service
        // answers, so nothing is installed.
        await(service->initialize());
    }

private slots:
    void initTestCase() { timing::setScale(0.05); }

    void init()
    {
        published.clear();
        fake = std::make_unique<FakeWendle>();
        QVERIFY(fake->listen());
        service = DesktopVpnService::_internal();
        service->setBaseUrl(fake->baseUrl());
    }

    void cleanup()
    {
        subscription.reset();
        service.reset();
        fake.reset();
    }

    void publishesServiceTextUnchanged()
    {
        fake->setStatus(QStringLiteral("Connected"));
        ConsoleCapture console;
        startPolling();
        // At least three ticks publish, yet only the first change is logged.
        QTRY_VERIFY(published.size() >= 3);
        QCOMPARE(published.first(), QStringLiteral("Connected"));
        QCOMPARE(console.count("[DesktopVpnService] Status changed: Connected"), 1);
        // Every poll carries the secret the client generated or kept.
        const auto polls = fake->requests("GET /status");
        // The secret header on a poll has the 32 characters of a generated secret.
        QCOMPARE(polls.last().header("x-secret").size(), 32);
    }

    void unreadableStatusIsDisconnected()
    {
        startPolling();
        QTRY_VERIFY(!published.isEmpty());
        ConsoleCapture console;
        // With no message member, the log shows a null result and the status published is
        // "disconnected".
        fake->setJson("GET /status", 200, "{}");
        QTRY_VERIFY(console.contains("[DesktopVpnService] Request successful: null"));
        QTRY_COMPARE(published.last(), QStringLiteral("disconnected"));

        // With no service at all, every tick still publishes, and the change
        // is written once.
        fake->close();
        console.clear();
        const int before = published.size();
        QTRY_VERIFY(published.size() >= before + 3);
        QCOMPARE(published.mid(before), QStringList(published.size() - before, QStringLiteral("disconnected")));
        // No new change line appears, because the status was already "disconnected" before the
        // server closed.
        QCOMPARE(console.count("[DesktopVpnService] Status changed: disconnected"), 0);
    }

    // Ticks do not wait for each other: a slow service has several
    // requests outstanding, each publishing when it completes.
    void slowServiceOverlapsTicks()
    {
        startPolling();
        QTRY_VERIFY(!published.isEmpty());
        Reply slow{200, "{\"message\":\"slow\"}"};
        slow.delayMs = 250; // two and a half poll periods
        fake->setReply("GET /status", slow);
        // Clears the recorded requests, so the counts below include only the slow ones.
        fake->clear();
        QTRY_VERIFY(fake->requests().size() >= 3);
        // Each outstanding request uses its own connection.
        QVERIFY(fake->connectionCount() >= 3);
        QTRY_COMPARE(published.last(), QStringLiteral("slow"));
    }

    void disposeStopsPollAndClosesPublishers()
    {
        startPolling();
        QTRY_VERIFY(!published.isEmpty());
        Reply slow{200, "{\"message\":\"late\"}"};
        slow.delayMs = 150;
        fake->setReply("GET /status", slow);
        fake->clear();
        QTRY_VERIFY(!fake->requests().isEmpty());
        ConsoleCapture console;
        service->dispose();
        // Dispose closes both streams straight away, before in-flight requests finish.
        QVERIFY(service->statusStream().isClosed() && service->logStream().isClosed());
        // The request already under way fails when it publishes.
        QTRY_VERIFY(console.indexOf("Error reading status: StateError") >= 0);
        const int requests = fake->requests().size();
        // No new requests during the wait shows the poll has stopped, and the late answer is never
        // published.
        QTest::qWait(300);
        QCOMPARE(fake->requests().size(), requests);
        QVERIFY(!published.contains("late"));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Pellar Grove Tests");
    QCoreApplication::setApplicationName("service-client");
    // Both test classes run in one process, and the exit status is non-zero if either fails. Each
    // object is destroyed before the next one runs.
    int status = 0;
    {
        ServiceClientTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        StatusPollTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "test_service_client.moc"
