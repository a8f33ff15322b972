#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace wendle {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path with its query, as on the request line
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;
    QHostAddress peer;

    // The header's value; none when absent.
    std::optional<QByteArray> header(const QByteArray &lowerCaseName) const;
    QByteArray path() const;
    QByteArray query() const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray body; // JSON text
};

struct HttpLimits
{
    qsizetype maxHeaderBytes = 16 * 1024;
    qsizetype maxBodyBytes = 1024 * 1024;
    int maxConnections = 32;
    int requestTimeoutMs = 10000;
};

// Reads one request from the front of buffer. Incomplete until the whole
// request is there; an error carries the answer to send before hanging up.
struct ParseResult
{
    enum Kind { Incomplete, Complete, Error } kind = Incomplete;
    HttpRequest request;
    HttpResponse error;
};
ParseResult parseRequest(const QByteArray &buffer, const HttpLimits &limits);

QByteArray serialize(const HttpResponse &response);

// One request per connection, answered, then the connection is closed: the
// client opens a fresh one for every request, and nothing lingers.
class HttpServer
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer(Handler handler, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds address:port; false with the error when it cannot.
    bool listen(const QHostAddress &address, quint16 port, QString *error,
                QAbstractSocket::SocketError *code = nullptr);

private:
    void accept(QTcpServer *server);
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpResponse &response);

    Handler _handler;
    HttpLimits _limits;
    QList<QTcpServer *> _servers;
    int _connections = 0;
};

// A JSON object answer: {"message": text} and, for errors, nothing more.
HttpResponse jsonMessage(int status, const std::string &message);

} // namespace wendle
