#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in a
// folder of the caller's. Both are null when openssl is missing or fails.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    bool isNull() const { return certificate.isNull() || key.isNull(); }
    static TestCertificate generate(const QString &folder, const QString &name);
};

// Makes every TLS connection of this process trust the certificate, as if it
// were one of the system's authorities.
void trustForThisProcess(const QSslCertificate &certificate);

// An HTTPS server on 127.0.0.1 that answers every request with one plain
// text answer, or misbehaves on purpose. HTTP/1.1 only, one request per
// connection.
class TlsTextServer : public QTcpServer
{
public:
    enum class Mode {
        Answer, // the whole answer at once, with its Content-Length
        Hold,   // read the request, answer nothing
        Drip,   // the whole answer, one byte every dripMs
        Stream, // headers, then body bytes without end, no Content-Length
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain"; // empty: no Content-Type header
        Mode mode = Mode::Answer;
        int dripMs = 50;
    };

    explicit TlsTextServer(TestCertificate certificate);
    ~TlsTextServer() override;

    bool listenOnLoopback();
    // "https://127.0.0.1:<port><path>"
    QString url(const QString &path = QStringLiteral("/app-version.txt")) const;

    Reply reply;
    // Request lines received, such as "GET /app-version.txt HTTP/1.1".
    QList<QByteArray> requests;
    // Body bytes handed to the socket by Stream answers so far.
    qint64 streamedBytes = 0;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QSslSocket *socket);
    void streamMore(QSslSocket *socket);

    TestCertificate _certificate;
};
