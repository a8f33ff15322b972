/*
 * Stands in for the service on loopback HTTP/1.1 so client tests can script its answers and
 * inspect what the client sent. listen() opens an IPv4 and an IPv6 loopback server on one port;
 * each accepted socket gets a Connection record whose buffer collects bytes until takeRequest cuts
 * one whole request off the front. serveNext records the request, emits requestReceived, and picks
 * a reply by "METHOD path", or 401 when a required secret does not match. answer() then sends it,
 * holds it back, drops the connection or drips it byte by byte. The busy and closing flags keep
 * answers in request order and stop serving after a close, and forget() unlists a record while the
 * socket's destruction frees it.
 */
#include "fake_wendle.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

struct FakeWendle::Connection
{
    QTcpSocket *socket = nullptr;
    // Copied into each request's connectionId; connectionCount() counts the distinct ids that
    // carried requests.
    int id = 0;
    QByteArray buffer; // received bytes not yet taken as a request
    bool busy = false;    // an answer is being held back or dripped
    bool closing = false; // no further requests are served
    QByteArray dripping;  // what is left of a dripped answer
};

namespace {

// Anything larger than this before the blank line is not a request we want.
constexpr qsizetype maxHead = 64 * 1024;

// Only the codes below get their standard phrase; any other status is sent with the word Status.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Case-insensitive match against one comma-separated item, so "Keep-Alive, Upgrade" holds
// keep-alive, but "keep-alives" does not.
bool hasToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Incomplete means wait for more bytes, Done means a request was taken, and Bad means answer 400
// and close.
enum class Parse { Incomplete, Done, Bad };

// Decodes a chunked body starting at `from`; on success sets `end` past the
// final chunk and its trailers.
Parse decodeChunked(const QByteArray &buffer, qsizetype from, QByteArray &body, qsizetype &end)
{
    // Example: "5\r\nhello\r\n0\r\n\r\n" from 0 reads size 5, appends hello and moves at to 10;
    // then size 0, the trailer loop meets the empty line at once, and end becomes 15.
    qsizetype at = from;
    // The body is rebuilt from scratch because an Incomplete result leaves the buffer untouched,
    // so the next read decodes every chunk again from the start.
    body.clear();
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", at);
        if (lineEnd < 0)
            return Parse::Incomplete;
        QByteArray sizeText = buffer.mid(at, lineEnd - at);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon); // chunk extensions carry nothing we use
        bool ok = false;
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        // A base-16 parse of an empty or non-hex size line fails, so such a line makes the request
        // Bad.
        if (!ok || size < 0)
            return Parse::Bad;
        at = lineEnd + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            for (;;) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", at);
                if (trailerEnd < 0)
                    return Parse::Incomplete;
                const bool empty = trailerEnd == at;
                at = trailerEnd + 2;
                if (empty) {
                    end = at;
                    return Parse::Done;
                }
            }
        }
        // Waits until the chunk data and its CRLF have arrived; the CRLF must sit exactly after
        // the declared size, otherwise the request is Bad.
        if (buffer.size() < at + size + 2)
            return Parse::Incomplete;
        body += buffer.mid(at, size);
        if (buffer.mid(at + size, 2) != "\r\n")
            return Parse::Bad;
        at += size + 2;
    }
}

// Takes one whole request off the front of `buffer`.
Parse takeRequest(QByteArray &buffer, FakeWendle::Request &request, bool &wantsClose)
{
    // Stray blank lines between requests are allowed and ignored.
    while (buffer.startsWith("\r\n"))
        buffer.remove(0, 2);

    // Without the blank line the head is unfinished; once more than maxHead bytes are waiting, the
    // request is Bad rather than buffered without end.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return buffer.size() > maxHead ? Parse::Bad : Parse::Incomplete;

    // Lines are split on LF alone; the CR left on each is trimmed off the request line and chopped
    // off headers, so bare-LF heads are also accepted.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // "GET /status HTTP/1.1" splits into three parts, while a path holding a space gives four and
    // is Bad.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return Parse::Bad;

    FakeWendle::Request parsed;
    parsed.method = requestLine[0];
    parsed.path = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0);
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, makes the whole request Bad.
        if (colon <= 0)
            return Parse::Bad;
        parsed.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    qsizetype end = headEnd + 4;
    // Chunked encoding wins when both framing headers are present; with neither, the body stays
    // empty.
    if (hasToken(parsed.header("Transfer-Encoding"), "chunked")) {
        const Parse chunked = decodeChunked(buffer, end, parsed.body, end);
        if (chunked != Parse::Done)
            return chunked;
    } else if (parsed.hasHeader("Content-Length")) {
        bool ok = false;
        const qlonglong length = parsed.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::Bad;
        // Nothing is removed from the buffer until the whole body is there, so an Incomplete
        // request is parsed again from its start on the next read.
        if (buffer.size() < end + length)
            return Parse::Incomplete;
        parsed.body = buffer.mid(end, length);
        end += length;
    }

    const QByteArray connection = parsed.header("Connection");
    // HTTP/1.0 closes unless keep-alive is asked for, and HTTP/1.1 stays open unless close is
    // asked for.
    wantsClose = requestLine[2] == "HTTP/1.0" ? !hasToken(connection, "keep-alive")
                                              : hasToken(connection, "close");
    // Only this request's bytes go; pipelined requests behind it stay for the next loop in
    // serveNext.
    buffer.remove(0, end);
    request = parsed;
    return Parse::Done;
}

QByteArray messageJson(const QString &key, const QString &value)
{
    return QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray FakeWendle::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool FakeWendle::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

FakeWendle::FakeWendle(QObject *parent)
    : QObject(parent)
{
    // What an idle service answers, so a test only sets what it is about.
    setJson("GET /status", 200, R"({"message":"disconnected"})");
    setJson("GET /logs", 200, R"({"data":""})");
    setJson("GET /version", 200, R"({"message":"4"})");
    setJson("POST /start", 200, R"({"message":"ok"})");
    setJson("POST /stop", 200, R"({"message":"ok"})");
    setJson("POST /config", 200, R"({"message":"ok"})");
    // Routes are matched on the full request path, so this query string is part of the key.
    setJson("GET /config?setting=auto-connect", 200, R"({"message":"auto-connect=false"})");
}

FakeWendle::~FakeWendle()
{
    close();
}

bool FakeWendle::listen(quint16 port)
{
    // Any earlier servers and connections are dropped first, so listening again never leaves two
    // sets running.
    close();
    // With a port picked for us, another program may already hold it on ::1,
    // where "localhost" could lead the client; then pick again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto *v4 = new QTcpServer(this);
        if (!v4->listen(QHostAddress::LocalHost, port)) {
            qWarning("FakeWendle: cannot listen on 127.0.0.1:%u: %s", port,
                     qPrintable(v4->errorString()));
            delete v4;
            return false;
        }
        auto *v6 = new QTcpServer(this);
        const bool v6Listening = v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort());
        // Read before the server is deleted below.
        const QAbstractSocket::SocketError v6Error = v6->serverError();
        if (!v6Listening) {
            delete v6;
            v6 = nullptr;
            if (v6Error == QAbstractSocket::AddressInUseError) {
                delete v4;
                if (port == 0)
                    continue;
                qWarning("FakeWendle: [::1]:%u is taken by another program", port);
                return false;
            }
            // Otherwise the machine has no IPv6 loopback; 127.0.0.1 alone will do.
        }
        for (QTcpServer *server : {v4, v6}) {
            if (!server)
                continue;
            connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
            m_servers.append(server);
        }
        return true;
    }
    qWarning("FakeWendle: found no port free on both loopback addresses");
    return false;
}

void FakeWendle::close()
{
    for (QTcpServer *server : std::as_const(m_servers)) {
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
    // This may run inside a slot of one of these sockets, so none is deleted here.
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections) {
        // Only links to this object are cut, so forget() cannot run again through disconnected;
        // the receiverless destroyed link stays and still frees the record.
        connection->socket->disconnect(this);
        connection->socket->abort();
        forget(connection);
    }
}

quint16 FakeWendle::port() const
{
    // The first server is the IPv4 one, and any IPv6 server shares its port.
    return m_servers.isEmpty() ? 0 : m_servers.first()->serverPort();
}

QString FakeWendle::baseUrl() const
{
    return QStringLiteral("http://localhost:%1").arg(port());
}

void FakeWendle::setReply(const QByteArray &route, const Reply &reply)
{
    m_replies.insert(route, reply);
}

void FakeWendle::setJson(const QByteArray &route, int status, const QByteArray &json)
{
    Reply reply;
    reply.status = status;
    reply.body = json;
    setReply(route, reply);
}

// An unknown route answers 404 with a JSON message instead of failing.
FakeWendle::Reply FakeWendle::reply(const QByteArray &route) const
{
    if (const auto it = m_replies.constFind(route); it != m_replies.cend())
        return *it;
    Reply notFound;
    notFound.status = 404;
    notFound.body = R"({"message":"not found"})";
    return notFound;
}

void FakeWendle::removeReply(const QByteArray &route)
{
    m_replies.remove(route);
}

void FakeWendle::setStatus(const QString &message)
{
    // Built through QJsonDocument, so quotes or newlines in the message are escaped in the body.
    setJson("GET /status", 200, messageJson(QStringLiteral("message"), message));
}

void FakeWendle::setLogs(const QString &text)
{
    setJson("GET /logs", 200, messageJson(QStringLiteral("data"), text));
}

void FakeWendle::setRequiredSecret(const QByteArray &secret)
{
    m_requiredSecret = secret;
}

QList<FakeWendle::Request> FakeWendle::requests() const
{
    return m_requests;
}

QList<FakeWendle::Request> FakeWendle::requests(const QByteArray &route) const
{
    QList<Request> matching;
    // The key is built the same way as in serveNext, so "GET /logs" matches only that exact path
    // with no query.
    for (const Request &request : m_requests)
        if (request.method + ' ' + request.path == route)
            matching.append(request);
    return matching;
}

int FakeWendle::connectionCount() const
{
    // Counts connections that carried at least one request, not sockets that were merely accepted.
    return int(m_requestConnections.size());
}

void FakeWendle::clear()
{
    // Replies, the required secret and the id counter are kept; only the record of what arrived is
    // reset.
    m_requests.clear();
    m_requestConnections.clear();
}

void FakeWendle::accept(QTcpServer *server)
{
    // Drains every pending socket, since one newConnection signal may stand for several.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        auto *connection = new Connection;
        connection->socket = socket;
        connection->id = m_nextConnectionId++;
        m_connections.append(connection);
        // The record lives as long as its socket, so timers tied to the socket
        // never see it freed.
        connect(socket, &QObject::destroyed, [connection] { delete connection; });
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        // A peer hang-up unlists the record; the socket's later deletion frees it.
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { forget(connection); });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            readFrom(connection);
    }
}

void FakeWendle::readFrom(Connection *connection)
{
    connection->buffer += connection->socket->readAll();
    serveNext(connection);
}

void FakeWendle::serveNext(Connection *connection)
{
    // Requests on one connection are answered strictly in turn, as HTTP/1.1 wants.
    while (m_connections.contains(connection) && !connection->busy && !connection->closing) {
        Request request;
        bool wantsClose = false;
        // The loop serves every request already buffered in one call and returns once the bytes
        // run short.
        const Parse parse = takeRequest(connection->buffer, request, wantsClose);
        if (parse == Parse::Incomplete)
            return;
        if (parse == Parse::Bad) {
            Reply bad;
            bad.status = 400;
            bad.body = R"({"message":"bad request"})";
            // Answered with close, which sets closing and ends the loop, so the rest of the buffer
            // is never parsed.
            answer(connection, bad, true);
            return;
        }
        request.connectionId = connection->id;
        m_requests.append(request);
        m_requestConnections.insert(connection->id);
        // The reply is looked up after this emit, so a slot may still change what this request
        // receives.
        emit requestReceived(request);
        if (!m_connections.contains(connection))
            return; // a slot closed us

        Reply chosen;
        // With a secret set, every route, including unknown ones, answers 401 on a mismatch; the
        // header lookup ignores case, so X-Secret also counts.
        if (!m_requiredSecret.isEmpty() && request.header("x-secret") != m_requiredSecret) {
            chosen.status = 401;
            chosen.body = R"({"message":"invalid secret"})";
        } else {
            chosen = reply(request.method + ' ' + request.path);
        }
        answer(connection, chosen, wantsClose);
    }
}

void FakeWendle::answer(Connection *connection, const Reply &reply, bool close)
{
    // The reply is copied with delayMs zeroed and sent from a timer owned by the socket, so the
    // timer dies with it; busy holds later requests back until the timer fires and resumes them.
    if (reply.delayMs > 0) {
        connection->busy = true;
        Reply now = reply;
        now.delayMs = 0;
        QTimer::singleShot(reply.delayMs, connection->socket, [this, connection, now, close] {
            if (!m_connections.contains(connection))
                return;
            connection->busy = false;
            answer(connection, now, close);
            serveNext(connection);
        });
        return;
    }

    // The connection ends without any response bytes, and its record is unlisted at once.
    if (reply.drop) {
        connection->closing = true;
        connection->socket->abort();
        forget(connection);
        return;
    }

    // Content-Length always comes from the body: status 200 with {"message":"ok"} sends "HTTP/1.1
    // 200 OK" and Content-Length: 16.
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        bytes += "Content-Type: " + reply.contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n" + reply.body;

    // Set before anything is written, so serveNext takes no further request from this connection.
    if (close)
        connection->closing = true;
    // One byte goes out per dripMs tick from a timer owned by the socket; after the last byte the
    // answer is finished and the next buffered request is served.
    if (reply.dripMs > 0) {
        connection->busy = true;
        connection->dripping = bytes;
        auto *timer = new QTimer(connection->socket);
        timer->setInterval(reply.dripMs);
        connect(timer, &QTimer::timeout, this, [this, connection, timer] {
            if (!m_connections.contains(connection))
                return;
            connection->socket->write(connection->dripping.left(1));
            connection->dripping.remove(0, 1);
            if (!connection->dripping.isEmpty())
                return;
            timer->stop();
            timer->deleteLater();
            connection->busy = false;
            finish(connection);
            serveNext(connection);
        });
        timer->start();
        return;
    }
    connection->socket->write(bytes);
    finish(connection);
}

void FakeWendle::finish(Connection *connection)
{
    // Hanging up waits for what was written to go out first.
    if (connection->closing)
        connection->socket->disconnectFromHost();
}

// removeOne makes a second call for the same record do nothing; the socket deleted later frees the
// record through its destroyed link.
void FakeWendle::forget(Connection *connection)
{
    if (!m_connections.removeOne(connection))
        return;
    connection->socket->deleteLater();
}
