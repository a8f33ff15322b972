// The shared secret against the real credential store (the test script runs
// a Secret Service on a private bus).
#include "console_capture.h"
#include "services/config_service.h"
#include "task_helpers.h"

#include <QCoro/QCoroSignal>
#include <QSettings>
#include <QtTest>

#include <qt6keychain/keychain.h>

namespace {

// One name serves both the credential-store entry and the QSettings value, so init clears both
// places.
const QString key = QStringLiteral("service_secret");

QCoro::Task<> finished(QKeychain::Job *job)
{
    // With the insecure fallback off, a missing store fails the job instead of quietly writing to
    // plain settings.
    job->setInsecureFallback(false);
    // Subscribing before start ensures that a finished signal emitted during start is not missed.
    auto done = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(done);
}

// What the credential store holds, read directly; empty when nothing.
QString stored()
{
    QKeychain::ReadPasswordJob job(ConfigService::credentialService());
    // The jobs live on the stack, so automatic deletion must not also free them.
    job.setAutoDelete(false);
    job.setKey(key);
    await(finished(&job));
    // Every error, not found included, reads as empty, so an absent entry and an empty one look
    // the same here.
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

void store(const QString &value)
{
    QKeychain::WritePasswordJob job(ConfigService::credentialService());
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    await(finished(&job));
    // A failure returns only from this helper; the calling test goes on and then fails at its next
    // check.
    QVERIFY2(job.error() == QKeychain::NoError, qPrintable(job.errorString()));
}

void forget()
{
    QKeychain::DeletePasswordJob job(ConfigService::credentialService());
    job.setAutoDelete(false);
    job.setKey(key);
    // Errors are ignored, so removing an entry that does not exist is harmless.
    await(finished(&job));
}

bool isSecretShaped(const QString &secret)
{
    // Exactly 32 ASCII letters or digits.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{32}$"));
    return shape.match(secret).hasMatch();
}

} // namespace

class SecretTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus with a Secret Service; run through scripts/run-tests.sh");
        // Probe the store once, so a missing keyring reads as a skip, not as
        // a wrong secret.
        QKeychain::ReadPasswordJob probe(ConfigService::credentialService());
        probe.setAutoDelete(false);
        probe.setKey(QStringLiteral("probe"));
        await(finished(&probe));
        // Not found is the expected answer, since nothing is stored under the probe key.
        if (probe.error() != QKeychain::NoError && probe.error() != QKeychain::EntryNotFound)
            QFAIL(qPrintable("credential store unusable: " + probe.errorString()));
    }

    void init()
    {
        forget();
        QSettings().remove(key);
    }

    void generatedOnceThenKept()
    {
        ConsoleCapture console;
        const QString first = await(ConfigService::getOrGenerateSecret());
        QVERIFY2(isSecretShaped(first), qPrintable(first));
        QCOMPARE(stored(), first);
        // The line says a secret was made, never what it is.
        for (const QString &line : console.lines())
            QVERIFY(!line.contains(first));
        // The second call returns the stored secret instead of generating another.
        QCOMPARE(await(ConfigService::getOrGenerateSecret()), first);
    }

    void emptyStoredSecretIsReplaced()
    {
        // An empty stored secret counts as having none, so a new one is generated and stored.
        store(QString());
        const QString secret = await(ConfigService::getOrGenerateSecret());
        QVERIFY(isSecretShaped(secret));
        QCOMPARE(stored(), secret);
    }

    void storedSecretOfAnyLengthIsUsed()
    {
        store(QStringLiteral("short"));
        // A stored secret is used as it is, with no check on its shape or length.
        QCOMPARE(await(ConfigService::getOrGenerateSecret()), QStringLiteral("short"));
    }

    void legacySecretMovesToTheStore()
    {
        QSettings().setValue(key, QStringLiteral("legacySecretFromAnOlderStart"));
        // A value found only in QSettings is returned, copied into the store and removed from
        // settings. The second call therefore gets it from the store.
        QCOMPARE(await(ConfigService::getOrGenerateSecret()), QStringLiteral("legacySecretFromAnOlderStart"));
        QCOMPARE(stored(), QStringLiteral("legacySecretFromAnOlderStart"));
        QVERIFY(!QSettings().contains(key));
        QCOMPARE(await(ConfigService::getOrGenerateSecret()), QStringLiteral("legacySecretFromAnOlderStart"));
    }

    void randomStringsUseTheWholeAlphabet()
    {
        QSet<QChar> seen;
        // 200 strings of 32 characters each; the set must end up with all 26 + 26 + 10 = 62
        // characters.
        for (int i = 0; i < 200; ++i) {
            const QString s = ConfigService::_generateRandomString();
            QVERIFY(isSecretShaped(s));
            for (QChar c : s)
                seen.insert(c);
        }
        // 6,400 draws from 62 characters miss one with negligible odds.
        QCOMPARE(seen.size(), 62);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // These names give QSettings its own location, apart from the application's real settings.
    QCoreApplication::setOrganizationName("Pellar Grove Tests");
    QCoreApplication::setApplicationName("secret");
    SecretTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_secret.moc"
