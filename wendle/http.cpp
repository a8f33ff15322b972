/*
 * Runs a small HTTP/1.1 server with one request per connection. Each accepted loopback socket
 * collects bytes until parseRequest reports a complete request or an error. It then passes a
 * complete request to the handler, writes the serialized JSON answer and shuts down its write
 * side. Per-connection state sits in a Connection shared by the socket's lambdas. One timer per
 * socket first limits how long the request may take, then how long the peer may take to hang up
 * after the answer. _connections counts live sockets against maxConnections and drops when a
 * socket is destroyed.
 */
#include "http.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <memory>

namespace wendle {

namespace {

// After an answer, the peer has this long to hang up before the socket is aborted.
constexpr int drainTimeMs = 2000;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    // Unlisted codes fall back by class, e.g. 500 gives "Internal Server Error" and 409 gives
    // "Error".
    default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

ParseResult failed(int status, const std::string &message)
{
    ParseResult result;
    result.kind = ParseResult::Error;
    result.error = jsonMessage(status, message);
    return result;
}

// An empty name or method is not a token.
bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// answered is set once, by the first answer or by the timeout; after that, incoming data is read
// and dropped.
struct Connection
{
    QByteArray buffer;
    bool answered = false;
};

} // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray &lowerCaseName) const
{
    // Returns the first match; the name passed in must already be lower-case, as stored names are.
    for (const auto &[name, value] : headers)
        if (name == lowerCaseName)
            return value;
    return std::nullopt;
}

QByteArray HttpRequest::path() const
{
    // Splits at the first '?': "/config?setting=auto-connect" gives path "/config" and query
    // "setting=auto-connect".
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray HttpRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

HttpResponse jsonMessage(int status, const std::string &message)
{
    return {status, QByteArray::fromStdString(nlohmann::json{{"message", message}}.dump())};
}

ParseResult parseRequest(const QByteArray &buffer, const HttpLimits &limits)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Without a blank line yet, a buffer over the header limit is refused rather than waited
        // on.
        if (buffer.size() > limits.maxHeaderBytes)
            return failed(431, "Request headers are too large");
        // A default ParseResult is Incomplete, so the caller waits for more bytes.
        return {};
    }
    if (headEnd > limits.maxHeaderBytes)
        return failed(431, "Request headers are too large");

    // Lines inside the head may end in a bare LF, since each line loses a trailing CR on its own.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    auto stripped = [](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };

    const QList<QByteArray> requestLine = stripped(lines.first()).split(' ');
    // Exactly three space-separated parts; a doubled space yields an empty part and fails.
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/')
        || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return failed(400, "Malformed request line");

    HttpRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripped(lines[i]);
        const qsizetype colon = line.indexOf(':');
        // Folded continuation lines are obsolete and a smuggling vector.
        if (colon <= 0 || !isToken(line.left(colon)))
            return failed(400, "Malformed header line");
        const QByteArray name = line.left(colon).toLower();
        // Headers that decide how the request is read or judged must be unambiguous.
        if ((name == "content-length" || name == "host" || name == "x-secret" || name == "origin"
             || name == "referer" || name == "transfer-encoding")
            && request.header(name))
            return failed(400, "Repeated header: " + name.toStdString());
        // Headers not in the list above may repeat; header() then returns the first.
        request.headers.append({name, line.mid(colon + 1).trimmed()});
    }

    // Any Transfer-Encoding, even "identity", is refused, so the body length always comes from
    // Content-Length.
    if (request.header("transfer-encoding"))
        return failed(411, "Send the body with a Content-Length");
    qsizetype length = 0;
    if (const auto value = request.header("content-length")) {
        // Only plain digits pass: "", "+5" and "5a" are malformed.
        const bool digits = !value->isEmpty()
                            && std::all_of(value->cbegin(), value->cend(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits)
            return failed(400, "Malformed Content-Length");
        // More than 12 digits is refused before conversion, so toLongLong cannot overflow; with
        // the default limit, 1048577 gives 413.
        if (value->size() > 12 || value->toLongLong() > limits.maxBodyBytes)
            return failed(413, "Request body is too large");
        length = value->toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    // Waits for the whole body; bytes past Content-Length are ignored.
    if (buffer.size() < bodyStart + length)
        return {};
    request.body = buffer.mid(bodyStart, length);

    ParseResult result;
    result.kind = ParseResult::Complete;
    result.request = std::move(request);
    return result;
}

QByteArray serialize(const HttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

HttpServer::HttpServer(Handler handler, HttpLimits limits)
    : _handler(std::move(handler)), _limits(limits)
{
}

// Each QTcpServer is created without a parent, so it is deleted here.
HttpServer::~HttpServer()
{
    // Sockets are children of their server and go with it.
    qDeleteAll(_servers);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port, QString *error,
                        QAbstractSocket::SocketError *code)
{
    auto *server = new QTcpServer();
    server->setMaxPendingConnections(_limits.maxConnections);
    if (!server->listen(address, port)) {
        if (error)
            *error = server->errorString();
        if (code)
            *code = server->serverError();
        delete server;
        return false;
    }
    // The server is the context object, so the connection ends when the server is deleted.
    QObject::connect(server, &QTcpServer::newConnection, server, [this, server] { accept(server); });
    _servers.append(server);
    return true;
}

void HttpServer::accept(QTcpServer *server)
{
    // Takes every pending socket, since one signal may stand for several connections.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // The listening addresses are loopback only; this is the second lock.
        if (_connections >= _limits.maxConnections || !socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++_connections;
        auto connection = std::make_shared<Connection>();
        // Lowers the count however the socket goes: hang-up, error or abort.
        QObject::connect(socket, &QObject::destroyed, server, [this] { --_connections; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // An error on a socket that is still connected is left to the deadline or the hang-up.
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
            // A peer that vanished mid-request leaves nothing to answer.
            if (socket->state() != QAbstractSocket::ConnectedState)
                socket->deleteLater();
        });

        // A peer that never finishes its request must not hold a slot for ever.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, socket, [this, socket, connection] {
            // A timeout after the answer ends the drain wait; before it, the peer gets a 408.
            if (connection->answered) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            connection->answered = true;
            answer(socket, jsonMessage(408, "The request was not completed in time"));
        });
        deadline->start(_limits.requestTimeoutMs);

        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection, deadline] {
            // Input is always read, even after the answer, so it never piles up unread.
            const QByteArray data = socket->readAll();
            if (connection->answered)
                return; // draining what the peer still sends after the answer
            connection->buffer += data;
            // The whole buffer is parsed again on each read; the header and body limits keep it
            // bounded.
            ParseResult parsed = parseRequest(connection->buffer, _limits);
            if (parsed.kind == ParseResult::Incomplete)
                return;
            connection->answered = true;
            connection->buffer.clear();
            // The deadline now limits the drain instead of the request.
            deadline->start(drainTimeMs);
            if (parsed.kind == ParseResult::Error) {
                answer(socket, parsed.error);
                return;
            }
            // The parser never sees the socket, so the peer address is filled in here for refuse()
            // to check.
            parsed.request.peer = socket->peerAddress();
            answer(socket, _handler(parsed.request));
        });
    }
}

void HttpServer::answer(QTcpSocket *socket, const HttpResponse &response)
{
    socket->write(serialize(response));
    // Half-close once the answer is out, and keep reading until the peer
    // hangs up: closing with unread input (an oversized body) would reset the
    // connection and could destroy the answer before the peer reads it.
    auto finishWrite = [socket] {
        // Shuts down only the write side, and only once every byte is out; until then, each
        // bytesWritten repeats the check.
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, finishWrite);
    // Flushing at once may empty the buffer, so finishWrite can shut down immediately.
    socket->flush();
    finishWrite();
}

} // namespace wendle
