#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A stand-in for the Wendle service on loopback, for tests and manual trials.
//
// It speaks HTTP/1.1 itself on raw sockets rather than through a server
// library, so tests see exactly what the client sends and can misbehave on
// purpose: hold an answer back, send it a byte at a time, or hang up. It keeps
// connections open between requests as a real server does, so a client that
// reuses a connection shows up as one connection in connectionCount().
// Everything runs on the thread that owns it; tests wait with QTest::qWaitFor.
class FakeWendle : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json"; // empty: no Content-Type header
        int delayMs = 0;   // wait this long before answering
        bool drop = false; // close the connection without answering
        int dripMs = 0;    // send the answer one byte every dripMs
    };

    struct Request
    {
        QByteArray method;
        QByteArray path; // with the query, as it came on the request line
        QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
        QByteArray body;
        int connectionId = 0; // 1 for the first connection accepted, then 2, ...

        // The first header of that name, compared without case; empty if absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    explicit FakeWendle(QObject *parent = nullptr);
    ~FakeWendle() override;

    // Listens on 127.0.0.1 and, where the machine has it, on ::1 at the same
    // port, since the client reaches the service by the name "localhost".
    // Port 0 picks a free one.
    bool listen(quint16 port = 0);
    // Stops listening and hangs up every open connection.
    void close();
    quint16 port() const;
    QString baseUrl() const; // "http://localhost:<port>"

    // Route keys are method, a space, then the path with its query:
    // "GET /status", "GET /config?setting=auto-connect".
    void setReply(const QByteArray &route, const Reply &reply);
    void setJson(const QByteArray &route, int status, const QByteArray &json);
    Reply reply(const QByteArray &route) const; // 404 for a route not set
    void removeReply(const QByteArray &route); // the route then answers 404

    // Shortcuts for the two answers that change most during a session.
    void setStatus(const QString &message); // GET /status -> {"message": message}
    void setLogs(const QString &text);      // GET /logs -> {"data": text}

    // Requests whose x-secret differs get 401 {"message":"invalid secret"}.
    // An empty secret turns the check off (the default).
    void setRequiredSecret(const QByteArray &secret);

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray &route) const;
    // Connections that carried at least one request. A connection opened and
    // left unused (a client racing IPv4 against IPv6, say) is not counted.
    int connectionCount() const;
    // Forgets recorded requests and the connection count; replies stay.
    void clear();

signals:
    // Emitted once a request is fully read and before its answer is chosen, so
    // a directly connected slot may still change the reply it gets.
    void requestReceived(const FakeWendle::Request &request);

private:
    struct Connection;

    void accept(QTcpServer *server);
    void readFrom(Connection *connection);
    void serveNext(Connection *connection);
    void answer(Connection *connection, const Reply &reply, bool close);
    void finish(Connection *connection);
    void forget(Connection *connection);

    QList<QTcpServer *> m_servers;
    QList<Connection *> m_connections;
    QHash<QByteArray, Reply> m_replies;
    QByteArray m_requiredSecret;
    QList<Request> m_requests;
    QSet<int> m_requestConnections; // ids of connections that carried a request
    int m_nextConnectionId = 1;
};
