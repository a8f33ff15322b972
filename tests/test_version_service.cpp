// The client's version against the published one: comparison, the version
// asset, the check's address, and the check against a local HTTPS server.

#include "assets.h"
#include "console_capture.h"
#include "errors.h"
#include "services/version_service.h"
#include "task_helpers.h"
#include "timing.h"
#include "tls_text_server.h"

#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using Reply = TlsTextServer::Reply;
using Mode = TlsTextServer::Mode;
// Lets Reply be a QTest data column.
Q_DECLARE_METATYPE(TlsTextServer::Reply)

namespace {

// Marks a row with no version asset, and a check that yields no result.
const QString missing = QStringLiteral("<missing>");

Reply text(const QByteArray &body, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// The body defaults to a version newer than any current one in the table, so an empty result can
// only come from the failed exchange, never from the comparison.
Reply misbehaving(Mode mode, const QByteArray &body = "9.9.9")
{
    Reply reply = text(body);
    reply.mode = mode;
    return reply;
}

} // namespace

class VersionServiceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    TestCertificate trusted;
    // Only the trusted certificate is added to this process's trust, so a server using the other
    // one fails its handshake.
    TestCertificate untrusted;

    // The asset holds these bytes, or there is none.
    void setAsset(const QByteArray &bytes, bool present = true)
    {
        QDir(folder.path()).mkpath(QStringLiteral("assets"));
        QFile file(folder.filePath(QStringLiteral("assets/version.txt")));
        // The old file is removed first, so a row with present false leaves no asset behind from
        // earlier rows.
        file.remove();
        if (present) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // Asset lookups, such as the version file, now resolve under the temporary folder.
        assets::setFolder(folder.path());
        trusted = TestCertificate::generate(folder.path(), QStringLiteral("trusted"));
        untrusted = TestCertificate::generate(folder.path(), QStringLiteral("untrusted"));
        if (trusted.isNull() || untrusted.isNull())
            QSKIP("openssl could not make a test certificate (Debian package openssl)");
        trustForThisProcess(trusted.certificate);
    }

    void cleanup()
    {
        // Clears the override and the time scale so they do not carry into the next row.
        QSettings().remove(VersionService::updateCheckUrlKey);
        timing::setScale(1.0);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("error"); // the invalid text, if any

        // Parts compare as numbers: 10 is greater than 9, though "10" sorts before "9" as text.
        QTest::newRow("parts are numbers, not text") << "1.2.10" << "1.2.9" << 1 << QString();
        QTest::newRow("older") << "1.2.9" << "1.2.10" << -1 << QString();
        QTest::newRow("equal") << "3.0.1" << "3.0.1" << 0 << QString();
        QTest::newRow("major decides first") << "2.0.0" << "1.99.99" << 1 << QString();
        QTest::newRow("minor before patch") << "1.3.0" << "1.2.9" << 1 << QString();
        QTest::newRow("blanks and line breaks around parts") << " 1 .\t2. 10\n" << "1.2.10" << 0 << QString();
        QTest::newRow("leading zeros") << "01.002.3" << "1.2.3" << 0 << QString();
        // Both values are past the 32-bit range, and they still compare correctly.
        QTest::newRow("beyond 32 bits") << "1.2.4294967297" << "1.2.4294967296" << 1 << QString();
        // Any invalid text, in either argument, throws ArgumentError naming that text; here it is
        // the second argument, "1.2".
        QTest::newRow("two parts") << "1.2.3" << "1.2" << 0 << "1.2";
        QTest::newRow("four parts") << "1.2.3.4" << "1.2.3" << 0 << "1.2.3.4";
        QTest::newRow("pre-release suffix") << "1.2.3" << "1.2.3-beta" << 0 << "1.2.3-beta";
        QTest::newRow("not a number") << "1.x.3" << "1.2.3" << 0 << "1.x.3";
        QTest::newRow("empty part") << "1..3" << "1.2.3" << 0 << "1..3";
        QTest::newRow("blank inside a part") << "1.2 0.3" << "1.2.3" << 0 << "1.2 0.3";
        QTest::newRow("empty text") << "1.2.3" << "" << 0 << "";
        // Twenty digits are larger than even an unsigned 64-bit integer can hold, so the part is
        // rejected.
        QTest::newRow("too large") << "1.2.99999999999999999999" << "1.2.3" << 0 << "1.2.99999999999999999999";
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QFETCH(QString, error);
        // A null error marks a valid pair; swapping the arguments must flip the sign.
        if (error.isNull()) {
            QCOMPARE(VersionService::compareVersions(a, b), expected);
            QCOMPARE(VersionService::compareVersions(b, a), -expected);
            return;
        }
        try {
            VersionService::compareVersions(a, b);
            QFAIL("no error");
        } catch (const ArgumentError &e) {
            QCOMPARE(e.text(), "ArgumentError: Invalid version format: " + error);
        }
    }

    void currentVersion_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("asset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << true << QByteArray("1.4.2") << "1.4.2";
        QTest::newRow("blanks and a line break") << true << QByteArray("  1.4.2 \r\n") << "1.4.2";
        // Invalid text is returned unchanged; only a missing asset or one that is not UTF-8 falls
        // back to 0.0.0.
        QTest::newRow("invalid text is kept") << true << QByteArray("v1.4") << "v1.4";
        QTest::newRow("missing") << false << QByteArray() << "0.0.0";
        // The byte 0xFF never occurs in UTF-8.
        QTest::newRow("not UTF-8") << true << QByteArray("1.4.\xFF") << "0.0.0";
    }

    void currentVersion()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, asset);
        QFETCH(QString, expected);
        setAsset(asset, present);
        QCOMPARE(await(VersionService::getCurrentVersion()), expected);
    }

    void updateCheckUrl_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // empty: no check
        const QString builtIn = VersionService::defaultUpdateCheckUrl().toString();
        QTest::newRow("unset") << QString() << builtIn;
        QTest::newRow("override") << "https://example.org/x/app-version.txt" << "https://example.org/x/app-version.txt";
        // The scheme is lowercased before it is checked.
        QTest::newRow("scheme in capitals") << "HTTPS://example.org/app-version.txt" << "https://example.org/app-version.txt";
        // Anything but https with a host gives no address, and the column reads empty.
        QTest::newRow("plain http") << "http://example.org/app-version.txt" << QString();
        QTest::newRow("other scheme") << "ftp://example.org/app-version.txt" << QString();
        QTest::newRow("no host") << "https:///app-version.txt" << QString();
        QTest::newRow("not an address") << "example.org/app-version.txt" << QString();
    }

    void updateCheckUrl()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        const QUrl builtIn = VersionService::defaultUpdateCheckUrl();
        QCOMPARE(builtIn.scheme(), QStringLiteral("https"));
        QVERIFY(builtIn.path().endsWith(QLatin1String("/app-version.txt")));

        // A null value leaves the setting unset, since cleanup removed it after the last row.
        if (!configured.isNull())
            QSettings().setValue(VersionService::updateCheckUrlKey, configured);
        const std::optional<QUrl> url = VersionService::updateCheckUrl();
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    void checkForUpdate_data()
    {
        QTest::addColumn<QString>("current"); // the asset's text, or missing
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("trustedServer");
        QTest::addColumn<QString>("fetched"); // the latest version's console line
        QTest::addColumn<QString>("expected"); // the result, or missing
        QTest::addColumn<QString>("errorLine");

        const QString none = missing;
        // The console prints the word "null" when nothing was fetched.
        const QString null = QStringLiteral("null");
        QTest::newRow("newer") << "1.2.9" << text("1.2.10") << true << "1.2.10" << "1.2.10" << QString();
        // The result keeps the line break, while the comparison ignores it.
        QTest::newRow("newer, yielded with its line break") << "1.2.9" << text("1.3.0\n") << true << "1.3.0\n" << "1.3.0\n" << QString();
        QTest::newRow("equal") << "1.2.10" << text("1.2.10\n") << true << "1.2.10\n" << none << QString();
        QTest::newRow("older") << "1.2.10" << text("1.2.9") << true << "1.2.9" << none << QString();
        // Without an asset the current version is 0.0.0, so even 0.0.1 is newer.
        QTest::newRow("no asset: anything is newer") << missing << text("0.0.1") << true << "0.0.1" << "0.0.1" << QString();
        // A status other than 200 counts as nothing fetched, and no error line is printed.
        QTest::newRow("not found") << "1.0.0" << text("9.9.9", 404) << true << null << none << QString();
        QTest::newRow("server error") << "1.0.0" << text("9.9.9", 500) << true << null << none << QString();
        // An invalid version on either side ends the check with an error line and no result.
        QTest::newRow("two parts") << "1.0.0" << text("1.2") << true << "1.2" << none
                                   << "Error checking for updates: ArgumentError: Invalid version format: 1.2";
        QTest::newRow("suffix") << "1.0.0" << text("1.2.3-rc1") << true << "1.2.3-rc1" << none
                                << "Error checking for updates: ArgumentError: Invalid version format: 1.2.3-rc1";
        QTest::newRow("invalid asset") << "v1" << text("1.2.3") << true << "1.2.3" << none
                                       << "Error checking for updates: ArgumentError: Invalid version format: v1";

        // The body is UTF-16LE; the declared charset is what lets it decode to 2.0.0.
        Reply utf16 = text(QStringEncoder(QStringConverter::Utf16LE).encode(QStringLiteral("2.0.0")));
        utf16.contentType = "text/plain; charset=\"UTF-16LE\"";
        QTest::newRow("declared charset") << "1.0.0" << utf16 << true << "2.0.0" << "2.0.0" << QString();
        Reply unknownCharset = text("2.0.0");
        unknownCharset.contentType = "text/plain; charset=no-such-charset";
        // A charset that cannot be found is treated as nothing fetched.
        QTest::newRow("unknown charset") << "1.0.0" << unknownCharset << true << null << none << QString();

        // Failures of the exchange itself: none, and no error line.
        QTest::newRow("untrusted certificate") << "1.0.0" << text("9.9.9") << false << null << none << QString();
        QTest::newRow("no answer within the deadline") << "1.0.0" << misbehaving(Mode::Hold) << true << null << none << QString();
        QTest::newRow("answer trickling past the deadline") << "1.0.0" << misbehaving(Mode::Drip) << true << null << none << QString();
        // Four MiB of digits declared up front; the check returns nothing, as it does when an
        // unbounded body is streamed.
        QTest::newRow("huge body, declared") << "1.0.0" << text(QByteArray(4 * 1024 * 1024, '9')) << true << null << none << QString();
        QTest::newRow("huge body, streamed") << "1.0.0" << misbehaving(Mode::Stream) << true << null << none << QString();
    }

    void checkForUpdate()
    {
        QFETCH(QString, current);
        QFETCH(Reply, reply);
        QFETCH(bool, trustedServer);
        QFETCH(QString, fetched);
        QFETCH(QString, expected);
        QFETCH(QString, errorLine);

        // The missing marker means no asset file at all.
        setAsset(current.toUtf8(), current != missing);
        TlsTextServer server(trustedServer ? trusted : untrusted);
        server.reply = reply;
        QVERIFY(server.listenOnLoopback());
        // Points the check at the local server through the same setting that updateCheckUrl reads.
        QSettings().setValue(VersionService::updateCheckUrlKey, server.url());
        const bool slow = reply.mode == Mode::Hold || reply.mode == Mode::Drip;
        // The deadline is 10 s; the slow servers would outlast even that.
        timing::setScale(slow ? 0.02 : 1.0);

        ConsoleCapture console;
        const std::optional<QString> result = await(VersionService::checkForUpdate());
        QCOMPARE(result.value_or(missing), expected);
        if (trustedServer)
            QCOMPARE(server.requests, QList<QByteArray>{"GET /app-version.txt HTTP/1.1"});

        // For example, the "older" row expects "Checking for updates...", then "1.2.9" as fetched,
        // then the current "1.2.10", with no error line.
        QStringList lines{QStringLiteral("Checking for updates..."), fetched,
                          current == missing ? QStringLiteral("0.0.0") : current};
        if (!errorLine.isNull())
            lines.append(errorLine);
        QCOMPARE(console.lines(), lines);
    }
};

int main(int argc, char *argv[])
{
    // The preferences store lives in a folder of the test's own.
    QTemporaryDir configHome;
    // Set before QCoreApplication and before any QSettings is made, so the settings file is
    // created under the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication app(argc, argv);
    // The organization and application names choose the settings file inside that folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Pellar Grove Tests"));
    QCoreApplication::setApplicationName(QStringLiteral("version-service"));
    VersionServiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_version_service.moc"
