/*
 * Reports the installed app version and checks a configurable https address for a newer one.
 * getCurrentVersion() reads a bundled text file, _fetchLatestVersion() fetches the remote text
 * under a size cap and an overall deadline, and checkForUpdate() compares the two with
 * compareVersions(). File, network, status and decoding failures end as the fallback version or as
 * no result. Versions must be exactly three dot-separated runs of digits.
 */
#include "services/version_service.h"

#include "assets.h"
#include "console.h"
#include "errors.h"
#include "timing.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

const QString VersionService::updateCheckUrlKey = QStringLiteral("update_check_url");

namespace {

const QString fallbackVersion = QStringLiteral("0.0.0");

// The maker's site is not settled yet; a reserved name never resolves, so an
// unconfigured build asks nobody.
const QString builtInUpdateCheckUrl = QStringLiteral("https://downloads.pellar-grove.example/app-version.txt");

// The charset parameter of a Content-Type value, or an empty text.
QByteArray declaredCharset(const QByteArray &contentType)
{
    // Skips the media type and returns the first parameter named charset, compared without regard
    // to case, with surrounding quotes stripped: text/plain; Charset="utf-8" gives utf-8.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset = declaredCharset(contentType);
    // Without a declared charset the body is read as ISO-8859-1; an unknown charset name, or bytes
    // invalid in that charset, yield nullopt rather than a lossy text.
    if (charset.isEmpty())
        charset = "ISO-8859-1";
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isAsciiDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QUrl VersionService::defaultUpdateCheckUrl()
{
    return QUrl(builtInUpdateCheckUrl);
}

std::optional<QUrl> VersionService::updateCheckUrl()
{
    const QVariant configured = QSettings().value(updateCheckUrlKey);
    const QString text = configured.toString().trimmed();
    const QUrl url = text.isEmpty() ? defaultUpdateCheckUrl() : QUrl(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<QString> VersionService::getCurrentVersion()
{
    QFile file(assets::path(QStringLiteral("assets/version.txt")));
    // Any failure to open, read or decode the file as UTF-8 gives the fallback 0.0.0; the text is
    // trimmed so a trailing newline does not reach the parser.
    if (!file.open(QIODevice::ReadOnly))
        co_return fallbackVersion;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        co_return fallbackVersion;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        co_return fallbackVersion;
    co_return text.trimmed();
}

QCoro::Task<std::optional<QString>> VersionService::_fetchLatestVersion()
{
    const std::optional<QUrl> url = updateCheckUrl();
    if (!url)
        co_return std::nullopt;

    QNetworkAccessManager manager;
    QNetworkRequest request(*url);
    // The address is https; a redirect may not leave it for plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply *reply = manager.get(request);

    // A version is a few bytes; anything much larger is not one, and must not
    // be buffered whole before we find out.
    bool tooLarge = false;
    // Runs on metadata and on each chunk: a declared length or buffered bytes beyond maxBodyBytes
    // aborts the transfer and marks it as too large.
    const auto checkSize = [&tooLarge, reply] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((declared.isValid() && declared.toLongLong() > maxBodyBytes) || reply->bytesAvailable() > maxBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);

    // Covers the whole exchange: a server that trickles its answer would slip
    // past Qt's transfer time-out, which only notices silence.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(timing::scaled(std::chrono::milliseconds(fetchDeadlineMs)));
    co_await qCoro(reply).waitForFinished();
    // The single-shot timer is inactive here only if it fired, which means the abort came from the
    // deadline.
    const bool timedOut = !deadline.isActive();
    deadline.stop();

    if (timedOut || tooLarge || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    // Only status 200 is accepted; any other success code gives nullopt.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    co_return decodeBody(reply->readAll(), reply->rawHeader("Content-Type"));
}

QCoro::Task<std::optional<QString>> VersionService::checkForUpdate()
{
    console::line(QStringLiteral("Checking for updates..."));
    try {
        const QString current = co_await getCurrentVersion();
        const std::optional<QString> latest = co_await _fetchLatestVersion();
        // Both versions are printed, the latest as null when none was fetched.
        console::line(latest.value_or(QStringLiteral("null")));
        console::line(current);
        // Only a strictly newer remote version is returned, while an equal or older one gives
        // nullopt; a malformed version makes compareVersions throw.
        if (latest && compareVersions(current, *latest) < 0)
            co_return latest;
        co_return std::nullopt;
    } catch (const std::exception &e) {
        console::line(QStringLiteral("Error checking for updates: ") + errorText(e));
        co_return std::nullopt;
    }
}

int VersionService::compareVersions(const QString &a, const QString &b)
{
    const Version left = _parseVersion(a);
    const Version right = _parseVersion(b);
    // Components are compared left to right as numbers: 1.2.10 against 1.10.0 stops at 2 < 10 and
    // returns -1.
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] < right[i])
            return -1;
        if (left[i] > right[i])
            return 1;
    }
    return 0;
}

VersionService::Version VersionService::_parseVersion(const QString &text)
{
    const auto invalid = [&text] { return ArgumentError(QStringLiteral("Invalid version format: ") + text); };
    // Exactly three pieces are required, each trimmed and made only of ASCII digits: "1.2" and
    // "1.2.3-beta" both throw, while " 1 . 2 . 3 " parses.
    const QList<QStringView> pieces = QStringView(text).split(u'.');
    if (pieces.size() != 3)
        throw invalid();
    Version version{};
    for (std::size_t i = 0; i < version.size(); ++i) {
        const QStringView piece = pieces[static_cast<qsizetype>(i)].trimmed();
        bool ok = false;
        // Digits only: no sign, no suffix, nothing that overflows.
        version[i] = isAsciiDigits(piece) ? piece.toLongLong(&ok) : 0;
        if (!ok)
            throw invalid();
    }
    return version;
}
