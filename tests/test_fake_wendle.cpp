// The fake service is what every client test stands on: if it answers out of
// turn, miscounts connections or mangles bodies, those tests prove nothing.

#include "fake_wendle.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <optional>

namespace {

// A parsed HTTP answer. status stays 0 when the status line has no second word, and headers keep
// their arrival order and duplicates.
struct Response
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Returns the first header whose name matches in any case. An absent header and an empty value
    // both give an empty array; hasHeader tells the two apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &header : headers)
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

// A bare connection, so tests control every byte that goes out and see every
// byte that comes back.
class RawClient
{
public:
    bool connectTo(const QHostAddress &address, quint16 port)
    {
        socket.connectToHost(address, port);
        // qWaitFor gives up after its default five seconds and then returns false.
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // flush pushes the bytes out now, so a later wait lets the server read this piece by
        // itself.
        socket.flush();
    }

    // Waits for `count` whole answers; fewer come back if the server stops.
    QList<Response> receive(int count)
    {
        // Every whole answer already buffered is parsed in the same pass, so more than count can
        // come back. Bytes of an answer that is still partial stay in received for the next call.
        QList<Response> responses;
        // Running out of time just leaves the list short, which the test sees.
        [[maybe_unused]] const bool settled = QTest::qWaitFor([&] {
            received += socket.readAll();
            while (auto response = takeResponse())
                responses.append(*response);
            return responses.size() >= count || socket.state() == QAbstractSocket::UnconnectedState;
        });
        return responses;
    }

    // Both members are public, so tests can count readyRead signals and check for bytes left
    // unparsed.
    QTcpSocket socket;
    QByteArray received;

private:
    std::optional<Response> takeResponse()
    {
        // An answer is taken only once its blank line has arrived; until then nothing is consumed.
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        // Splitting on '\n' leaves '\r' at each line end. The header lines are trimmed, and the
        // status line "HTTP/1.1 200 OK\r" yields "200" as its second word.
        const QList<QByteArray> lines = received.left(headEnd).split('\n');
        Response response;
        response.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            response.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // A missing Content-Length reads as 0, so the body is taken as empty. For example, a head
        // ending at 40 with length 10 needs 54 bytes in the buffer.
        const qsizetype length = response.header("Content-Length").toLongLong();
        if (received.size() < headEnd + 4 + length)
            return std::nullopt;
        response.body = received.mid(headEnd + 4, length);
        // The consumed bytes are removed, so the next answer starts at the front of the buffer.
        received.remove(0, headEnd + 4 + length);
        return response;
    }
};

QByteArray get(const QByteArray &path, const QByteArray &extraHeaders = {})
{
    // A body-less GET with no Content-Length. Each line in extraHeaders must end in "\r\n",
    // because the blank line closing the head follows directly.
    return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n";
}

} // namespace

// init starts a fresh listen before every test, and cleanup closes and clears the fake after it,
// so one fake object serves every test in turn.
class TestFakeWendle : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // listen without a port picks one; fake.port() reports which.
        QVERIFY(fake.listen());
    }
    void cleanup()
    {
        fake.close();
        fake.clear();
    }

    // A route is the method plus the whole path, query included. Unconfigured routes answer 404
    // with the JSON "not found" body. Rows with configure set install the reply before the request
    // goes out.
    void answersByRoute_data()
    {
        QTest::addColumn<QByteArray>("request");  // method and path
        QTest::addColumn<bool>("configure");      // set the reply below first
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType"); // empty: header absent

        const QByteArray json = "application/json";
        QTest::newRow("default status") << QByteArray("GET /status") << false << 200
                                        << QByteArray(R"({"message":"disconnected"})") << json;
        QTest::newRow("default version") << QByteArray("GET /version") << false << 200
                                         << QByteArray(R"({"message":"4"})") << json;
        QTest::newRow("default auto-connect") << QByteArray("GET /config?setting=auto-connect") << false << 200
                                              << QByteArray(R"({"message":"auto-connect=false"})") << json;
        // Rows with configure false show the defaults for /status, /version and the auto-connect
        // setting, and a 404 for everything else.
        QTest::newRow("unknown route") << QByteArray("GET /nowhere") << false << 404
                                       << QByteArray(R"({"message":"not found"})") << json;
        QTest::newRow("query belongs to the route") << QByteArray("GET /status?verbose=1") << false << 404
                                                    << QByteArray(R"({"message":"not found"})") << json;
        QTest::newRow("method belongs to the route") << QByteArray("POST /status") << false << 404
                                                     << QByteArray(R"({"message":"not found"})") << json;
        QTest::newRow("configured failure") << QByteArray("POST /start") << true << 500
                                            << QByteArray(R"({"message":"tunnel failed"})") << json;
        QTest::newRow("no content type") << QByteArray("GET /status") << true << 200
                                         << QByteArray("connected") << QByteArray();
        // An empty body still gets a header, "Content-Length: 0".
        QTest::newRow("empty body") << QByteArray("POST /stop") << true << 503 << QByteArray() << json;
    }

    void answersByRoute()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, configure);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        if (configure) {
            FakeWendle::Reply reply;
            reply.status = status;
            reply.body = body;
            reply.contentType = contentType;
            fake.setReply(request, reply);
        }

        RawClient client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, fake.port()));
        const QList<QByteArray> parts = request.split(' ');
        // The request line is rebuilt from the row's method and path and sent with an empty body,
        // declared as length 0.
        client.send(parts[0] + ' ' + parts[1] + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
        const QList<Response> responses = client.receive(1);
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].status, status);
        QCOMPARE(responses[0].body, body);
        QCOMPARE(responses[0].header("Content-Length"), QByteArray::number(body.size()));
        // An empty contentType in the row means the header must be absent, not present with an
        // empty value.
        QCOMPARE(responses[0].hasHeader("Content-Type"), !contentType.isEmpty());
        QCOMPARE(responses[0].header("Content-Type"), contentType);
    }

    // Headers keep their order and spelling; bodies arrive whole even when the
    // bytes come in pieces, by length or in chunks.
    void recordsRequestsAsSent()
    {
        // The spy checks that every recorded request is also announced through requestReceived.
        QSignalSpy received(&fake, &FakeWendle::requestReceived);
        RawClient client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, fake.port()));

        const QByteArray body = R"({"setting":"auto-connect","value":"true"})";
        // The head and the first 10 body bytes go out together; the rest follows after a pause, so
        // the body arrives in two reads.
        client.send("POST /config?x=1 HTTP/1.1\r\nHost: localhost\r\nX-Secret: s3cret\r\n"
                    "Content-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(10));
        QTest::qWait(20); // let the server read the first piece alone
        client.send(body.mid(10));
        // Chunk sizes are hex: 5 bytes "hello", then 7 bytes ", world" behind an extension that
        // must be skipped, then 0 ends the body, giving "hello, world".
        client.send("POST /config HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n");
        const QList<Response> responses = client.receive(2);
        QCOMPARE(responses.size(), 2);
        QCOMPARE(responses[0].status, 404); // the query is part of the route
        // "/config" without a query matches the default route, so this one answers 200.
        QCOMPARE(responses[1].status, 200);

        const QList<FakeWendle::Request> requests = fake.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(received.size(), 2);
        const FakeWendle::Request &first = requests[0];
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.path, QByteArray("/config?x=1"));
        QCOMPARE(first.body, body);
        // The headers are recorded exactly as sent, in order and with their original spelling.
        const QList<QPair<QByteArray, QByteArray>> headers{
            {"Host", "localhost"},
            {"X-Secret", "s3cret"},
            {"Content-Type", "application/json"},
            {"Content-Length", QByteArray::number(body.size())}};
        QCOMPARE(first.headers, headers);
        QCOMPARE(first.header("x-secret"), QByteArray("s3cret"));
        QVERIFY(first.hasHeader("CONTENT-TYPE"));
        QVERIFY(!first.hasHeader("Authorization"));
        QCOMPARE(requests[1].body, QByteArray("hello, world"));
        // Both requests came over one socket, so they share a connection id.
        QCOMPARE(requests[1].connectionId, first.connectionId);
        // Filtering by "POST /config" matches only the second request, because the first one's
        // path carries "?x=1".
        QCOMPARE(fake.requests("POST /config").size(), 1);
        // The signal carries the Request inside a QVariant, which the value<> call unpacks.
        QCOMPARE(received[0][0].value<FakeWendle::Request>().body, body);
    }

    // A client that reuses its connection must show up as one connection.
    void keepsConnectionsAlive()
    {
        QNetworkAccessManager manager;
        // Each reply finishes before the next request goes out, so the manager can reuse its idle
        // keep-alive connection.
        for (const char *path : {"/status", "/version", "/logs"}) {
            QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(fake.baseUrl() + path)));
            QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            // deleteLater frees the reply once control returns to the event loop.
            reply->deleteLater();
        }
        QCOMPARE(fake.requests().size(), 3);
        // Three requests over one connection: the fake must not count a connection per request.
        QCOMPARE(fake.connectionCount(), 1);
        QCOMPARE(fake.requests().last().connectionId, fake.requests().first().connectionId);

        // A second manager has its own connection.
        QNetworkAccessManager other;
        QNetworkReply *reply = other.get(QNetworkRequest(QUrl(fake.baseUrl() + "/status")));
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }));
        delete reply;
        QCOMPARE(fake.connectionCount(), 2);
        QVERIFY(fake.requests().last().connectionId != fake.requests().first().connectionId);
    }

    // Requests sent back to back are answered in turn, even when the first
    // answer is held back.
    void answersPipelinedRequestsInOrder()
    {
        FakeWendle::Reply slow;
        slow.body = R"({"message":"slow"})";
        // The /status answer is held back 100 ms, while /version is sent out in pieces through
        // dripMs.
        slow.delayMs = 100;
        fake.setReply("GET /status", slow);
        FakeWendle::Reply dripped;
        dripped.body = R"({"message":"dripped"})";
        dripped.dripMs = 1;
        fake.setReply("GET /version", dripped);

        RawClient client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, fake.port()));
        int reads = 0;
        // The counter is connected before anything is sent, so every read of the answers is
        // counted.
        QObject::connect(&client.socket, &QTcpSocket::readyRead, [&reads] { ++reads; });
        // All three requests leave in a single write. The /status answer is held back, yet it must
        // still come first. /logs has the default body {"data":""}.
        client.send(get("/status") + get("/version") + get("/logs"));
        const QList<Response> responses = client.receive(3);
        QCOMPARE(responses.size(), 3);
        QCOMPARE(responses[0].body, slow.body);
        QCOMPARE(responses[1].body, dripped.body);
        QCOMPARE(responses[2].body, QByteArray(R"({"data":""})"));
        QVERIFY(reads > 2); // the dripped answer came in several pieces
        QCOMPARE(fake.connectionCount(), 1);
    }

    void honoursConnectionClose()
    {
        RawClient client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, fake.port()));
        // Both requests share one write; only the first carries "Connection: close".
        client.send(get("/status", "Connection: close\r\n") + get("/version"));
        // receive asks for two answers but returns as soon as the server closes, here with one.
        const QList<Response> responses = client.receive(2);
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].header("Connection"), QByteArray("close"));
        QVERIFY(QTest::qWaitFor([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(fake.requests().size(), 1); // nothing read past the close
    }

    // A drop reply closes the connection without sending a single byte, yet the request is still
    // recorded.
    void dropsWithoutAnswering()
    {
        FakeWendle::Reply drop;
        drop.drop = true;
        fake.setReply("POST /start", drop);

        RawClient client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, fake.port()));
        client.send("POST /start HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
        // Parsed leftovers and unread socket bytes are joined, so any byte at all from the server
        // would show.
        QCOMPARE(client.received + client.socket.readAll(), QByteArray());
        QCOMPARE(fake.requests("POST /start").size(), 1);

        // Through a real client the same shows as a failed request.
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.post(QNetworkRequest(QUrl(fake.baseUrl() + "/start")), QByteArray());
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // No status line ever arrived, so the reply has no HTTP status at all, only a network
        // error.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute), QVariant());
        delete reply;
    }

    // An empty required secret turns the check off. The header name matches in any case, while the
    // value must match in full, so "rig" is refused.
    void checksTheSecret_data()
    {
        QTest::addColumn<QByteArray>("required");
        QTest::addColumn<QByteArray>("sentHeader");
        QTest::addColumn<int>("status");
        QTest::newRow("check off") << QByteArray() << QByteArray() << 200;
        QTest::newRow("missing") << QByteArray("right") << QByteArray() << 401;
        QTest::newRow("wrong") << QByteArray("right") << QByteArray("x-secret: wrong\r\n") << 401;
        QTest::newRow("prefix only") << QByteArray("right") << QByteArray("x-secret: rig\r\n") << 401;
        QTest::newRow("right") << QByteArray("right") << QByteArray("x-secret: right\r\n") << 200;
        QTest::newRow("name in any case") << QByteArray("right") << QByteArray("X-SECRET: right\r\n") << 200;
    }

    void checksTheSecret()
    {
        QFETCH(QByteArray, required);
        QFETCH(QByteArray, sentHeader);
        QFETCH(int, status);
        fake.setRequiredSecret(required);
        RawClient client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, fake.port()));
        client.send(get("/status", sentHeader));
        const QList<Response> responses = client.receive(1);
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].status, status);
        if (status == 401)
            QCOMPARE(responses[0].body, QByteArray(R"({"message":"invalid secret"})"));
        // The secret is cleared so the next row and later tests run without the check.
        fake.setRequiredSecret({});
    }

    // Text with quotes, breaks and non-ASCII must come back exactly.
    void setsStatusAndLogsAsJson()
    {
        // The text mixes quotes, a backslash, a line feed, a tab and non-ASCII arrows and marks,
        // all of which the fake must escape as JSON.
        const QString text = QStringLiteral("line \"one\"\\\n\tline two → ✓\n");
        fake.setLogs(text);
        fake.setStatus(text);
        RawClient client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, fake.port()));
        client.send(get("/logs") + get("/status"));
        const QList<Response> responses = client.receive(2);
        QCOMPARE(responses.size(), 2);
        // /logs carries the text under "data" and /status under "message"; both must decode to the
        // exact original.
        QCOMPARE(QJsonDocument::fromJson(responses[0].body).object().value("data").toString(), text);
        QCOMPARE(QJsonDocument::fromJson(responses[1].body).object().value("message").toString(), text);
    }

    void listensOnBothLoopbacksAndStops()
    {
        // A fixed port is taken on ::1 as well, where "localhost" may lead first.
        const quint16 port = fake.port();
        // Closing first frees the port that init picked, so it can be asked for again explicitly.
        fake.close();
        QVERIFY(fake.listen(port));
        QCOMPARE(fake.port(), port);
        RawClient v4;
        QVERIFY(v4.connectTo(QHostAddress::LocalHost, port));
        QTcpSocket probe;
        // A probe bind on ::1 shows whether the machine has IPv6 loopback; without it, the IPv6
        // part is skipped.
        if (probe.bind(QHostAddress::LocalHostIPv6, 0)) {
            probe.close();
            RawClient v6;
            QVERIFY(v6.connectTo(QHostAddress::LocalHostIPv6, port));
            v6.send(get("/version"));
            QCOMPARE(v6.receive(1).size(), 1);
        }

        fake.close();
        // Closing the fake must also drop connections that are already open, not just stop
        // listening.
        QVERIFY(QTest::qWaitFor([&] { return v4.socket.state() == QAbstractSocket::UnconnectedState; }));
        RawClient refused;
        refused.socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(QTest::qWaitFor([&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }));
        // A refusal shows that nothing listens on the port any more.
        QCOMPARE(refused.socket.error(), QAbstractSocket::ConnectionRefusedError);
    }

private:
    FakeWendle fake;
};

// Runs on QCoreApplication only, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestFakeWendle)
#include "test_fake_wendle.moc"
