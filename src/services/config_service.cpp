/*
 * Keeps the shared service secret in the platform credential store, using QtKeychain jobs run as
 * coroutines with a time limit. getOrGenerateSecret first reads the credential. If there is none,
 * it moves a value left among the preferences, and failing that it generates one with
 * _generateRandomString and writes it. readCredential and writeCredential each create a
 * self-deleting job and await it through runKeychainJob. Any failure on that path is logged and
 * answered with a fresh random secret that is not saved.
 */
#include "services/config_service.h"

#include "console.h"
#include "errors.h"

#include <QCoro/QCoroSignal>
#include <QRandomGenerator>
#include <QSettings>

#include <qt6keychain/keychain.h>

using namespace std::chrono_literals;

namespace {

const QString secretKey = QStringLiteral("service_secret");
// A locked keyring can hold a job forever; past this the store counts as failed.
constexpr auto keychainTimeLimit = 15s;

template<typename JobType>
QCoro::Task<> runKeychainJob(JobType *job)
{
    // The job deletes itself once finished, and with the insecure fallback off, no secret is put
    // into a plain settings file when no keyring is present.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // The awaitable is built before start(), so a job that finishes at once is still seen; it
    // yields an empty result when the time limit passes first.
    auto finished = qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(keychainTimeLimit));
    job->start();
    if (!(co_await std::move(finished)))
        throw TimeoutError(QStringLiteral("The credential store did not answer"));
}

// The stored credential, or an empty text when there is none.
QCoro::Task<QString> readCredential(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(ConfigService::credentialService());
    job->setKey(key);
    co_await runKeychainJob(job);
    // A missing entry is normal on a first start and maps to empty text, which getOrGenerateSecret
    // reads as "no secret yet".
    if (job->error() == QKeychain::EntryNotFound)
        co_return QString();
    if (job->error() != QKeychain::NoError)
        throw PlatformError(QStringLiteral("Credential store: ") + job->errorString());
    co_return job->textData();
}

QCoro::Task<> writeCredential(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(ConfigService::credentialService());
    job->setKey(key);
    job->setTextData(value);
    co_await runKeychainJob(job);
    if (job->error() != QKeychain::NoError)
        throw PlatformError(QStringLiteral("Credential store: ") + job->errorString());
}

void syncSettings(QSettings &settings)
{
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw PlatformError(QStringLiteral("Preferences store could not be written"));
}

} // namespace

QString ConfigService::credentialService()
{
    return QStringLiteral("Pellar Grove");
}

QCoro::Task<QString> ConfigService::getOrGenerateSecret()
{
    try {
        QString secret = co_await readCredential(secretKey);
        if (secret.isEmpty()) {
            // An older start kept the secret among the preferences: move it.
            QSettings settings;
            const QVariant legacy = settings.value(secretKey);
            // Only non-empty text counts. The preference is removed only after the credential
            // write has succeeded, so a failed write leaves the old copy in place for the next
            // start.
            if (legacy.typeId() == QMetaType::QString && !legacy.toString().isEmpty()) {
                secret = legacy.toString();
                co_await writeCredential(secretKey, secret);
                QSettings after;
                after.remove(secretKey);
                syncSettings(after);
            }
        }
        if (secret.isEmpty()) {
            secret = _generateRandomString();
            co_await writeCredential(secretKey, secret);
            console::line(QStringLiteral("Generated and saved a new service secret"));
        }
        co_return secret;
    } catch (const std::exception &e) {
        console::line(QStringLiteral("Error getting/generating secret: ") + errorText(e));
    }
    // Reached only after a caught exception; since nothing is stored, each such call returns a
    // different secret.
    co_return _generateRandomString();
}

QString ConfigService::_generateRandomString()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    // Bytes at or above the largest multiple of 62 are drawn again, so every
    // character is equally likely.
    constexpr int limit = 256 - 256 % alphabetSize;
    QString result;
    result.reserve(32);
    auto *random = QRandomGenerator::system();
    while (result.size() < 32) {
        const quint32 word = random->generate();
        // Each 32-bit word gives up to four bytes, lowest first. The loop stops mid-word once 32
        // characters are reached, and a dropped byte only costs another draw.
        for (int shift = 0; shift < 32 && result.size() < 32; shift += 8) {
            const int byte = (word >> shift) & 0xff;
            if (byte < limit)
                result.append(QLatin1Char(alphabet[byte % alphabetSize]));
        }
    }
    return result;
}
