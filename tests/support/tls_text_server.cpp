/*
 * Test servers over TLS on loopback, with a certificate made by the openssl command line. generate
 * writes a key and certificate into the caller's folder and loads them, and trustForThisProcess
 * adds that certificate to the process's default TLS configuration so clients accept it.
 * TlsTextServer wraps each accepted descriptor in a QSslSocket holding that certificate, waits for
 * the end of the request headers, records the request line and answers according to the shared
 * reply field. Stream answers are paced by the socket draining, and one server-wide counter bounds
 * them.
 */
#include "tls_text_server.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace {

// Past this a Stream answer gives up; a client that reads that far has no
// size bound.
constexpr qint64 streamCap = 32 * 1024 * 1024;
// Size of each Stream write, and also the backlog of unsent bytes past which streamMore waits for
// the socket to drain.
constexpr qint64 streamChunk = 64 * 1024;

// An unreadable file gives empty bytes, which makes the certificate or key built from them null.
QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCertificate TestCertificate::generate(const QString &folder, const QString &name)
{
    const QString certPath = QDir(folder).filePath(name + QStringLiteral(".crt"));
    const QString keyPath = QDir(folder).filePath(name + QStringLiteral(".key"));
    QProcess openssl;
    // Merged channels make the warning below carry openssl's error text as well as its normal
    // output.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForStarted(30000))
        return TestCertificate();
    if (!openssl.waitForFinished(60000)) {
        openssl.kill();
        openssl.waitForFinished(10000);
        return TestCertificate();
    }
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning("openssl: %s", openssl.readAll().constData());
        return TestCertificate();
    }
    TestCertificate made;
    made.certificate = QSslCertificate(readAllOf(certPath), QSsl::Pem);
    made.key = QSslKey(readAllOf(keyPath), QSsl::Ec, QSsl::Pem);
    return made;
}

// Only configurations taken from the default after this call carry the added authority.
void trustForThisProcess(const QSslCertificate &certificate)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TlsTextServer::TlsTextServer(TestCertificate certificate)
    : _certificate(std::move(certificate))
{
}

TlsTextServer::~TlsTextServer()
{
    close();
}

bool TlsTextServer::listenOnLoopback()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString TlsTextServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void TlsTextServer::incomingConnection(qintptr descriptor)
{
    // Parented to the server, so a connection left open is deleted together with the server.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(_certificate.certificate);
    socket->setPrivateKey(_certificate.key);
    // Shared by the copies of the lambda; it holds what has come in so far, because the headers
    // may arrive across several reads.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
        if (received->contains("\r\n\r\n"))
            return; // answered already; one request per connection
        received->append(socket->readAll());
        if (received->contains("\r\n\r\n")) {
            // Only the line before the first CRLF is kept; the answer starts as soon as the
            // headers end, and any body is not waited for.
            requests.append(received->left(received->indexOf("\r\n")));
            answer(socket);
        }
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void TlsTextServer::answer(QSslSocket *socket)
{
    // The connection stays open and silent until the client gives up or the server closes.
    if (reply.mode == Mode::Hold)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\nConnection: close\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.mode == Mode::Stream) {
        socket->write(head + "\r\n");
        // Each time encrypted bytes leave the socket another chunk may be queued, so output keeps
        // pace with the client's reading.
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, [this, socket] { streamMore(socket); });
        streamMore(socket);
        return;
    }
    const QByteArray whole = head + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    if (reply.mode == Mode::Answer) {
        socket->write(whole);
        socket->disconnectFromHost();
        return;
    }
    // The only mode left is Drip. The timer belongs to the socket and goes when the socket does; a
    // 100-byte answer at 50 ms takes 100 ticks, five seconds.
    auto *drip = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(drip, &QTimer::timeout, socket, [socket, drip, sent, whole] {
        socket->write(whole.mid((*sent)++, 1));
        if (*sent >= whole.size()) {
            drip->stop();
            socket->disconnectFromHost();
        }
    });
    drip->start(reply.dripMs);
}

void TlsTextServer::streamMore(QSslSocket *socket)
{
    // With more than one chunk still unsent, nothing is added, so the socket's buffer stays around
    // 64 KiB or less.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() + socket->encryptedBytesToWrite() > streamChunk)
        return;
    // The counter belongs to the server, not to the socket: after 512 chunks (32 MiB) in total,
    // every later Stream connection is closed at its next chunk.
    if (streamedBytes >= streamCap) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(QByteArray(streamChunk, '9'));
    streamedBytes += streamChunk;
}
