/*
 * Talks over HTTP on localhost to a background service, sending a shared secret in the x-secret
 * header. initialize loads the secret through ConfigService and awaits _ensureServiceInstalled. It
 * then starts a timer that polls /status and publishes each result on the status Broadcast.
 * connect, disconnect, getLogs and the auto-connect getter and setter all go through _sendRequest,
 * which builds the request, enforces a deadline, parses the JSON answer and turns failures into
 * ServiceError. A shared alive flag, cleared by the destructor, lets coroutines that resume after
 * the object is gone stop before touching it.
 */
#include "services/desktop_vpn_service.h"

#include "console.h"
#include "errors.h"
#include "services/config_service.h"
#include "services/service_error.h"
#include "timing.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStringDecoder>

using namespace std::chrono_literals;
using Json = DesktopVpnService::Json;

namespace {

const QString get = QStringLiteral("GET");
const QString statusPath = QStringLiteral("/status");
const QString startPath = QStringLiteral("/start");
const QString stopPath = QStringLiteral("/stop");
const QString logsPath = QStringLiteral("/logs");
const QString configPath = QStringLiteral("/config");
// The auto-connect setting is read with a query on the config path, while setAutoConnect writes it
// by POSTing to configPath.
const QString autoConnectQueryPath = QStringLiteral("/config?setting=auto-connect");
const QString post = QStringLiteral("POST");

// The request limit, poll period and post-stop pause all pass through timing::scaled before use;
// the unscaled 30 is what the time-out message reports.
constexpr auto requestTimeLimit = 30s;
constexpr auto statusPeriod = 2s;
constexpr auto waitAfterStop = 1s;

// Parses the answer body by the charset its Content-Type names: UTF-8 for
// JSON without one, ISO-8859-1 for anything else without one. The result must
// be a JSON object.
Json parseAnswer(const QByteArray &body, const QByteArray &contentType)
{
    // For example, "application/json; charset=\"UTF-8\"" gives the type application/json and the
    // charset UTF-8 with its quotes removed; if several charset parameters appear, the last one
    // wins.
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mimeType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        if (param.toLower().startsWith("charset=")) {
            charset = param.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (charset.isEmpty())
        charset = mimeType == "application/json" ? QByteArray("utf-8") : QByteArray("iso-8859-1");

    Json value;
    try {
        const QByteArray name = charset.toLower();
        // Only "utf-8" and "utf8", in any case, take the direct path; every other name goes
        // through QStringDecoder, which rejects names Qt does not know.
        if (name == "utf-8" || name == "utf8") {
            // The parser reads UTF-8 itself and refuses malformed bytes, so
            // the body needs no decoding pass of its own; logs are large.
            value = Json::parse(body.cbegin(), body.cend());
        } else {
            QStringDecoder decoder(charset.constData());
            if (!decoder.isValid())
                throw FormatError(QStringLiteral("Unsupported charset: ") + QString::fromLatin1(charset));
            const QString text = decoder.decode(body);
            if (decoder.hasError())
                throw FormatError(QStringLiteral("Invalid %1 in answer body").arg(QString::fromLatin1(charset)));
            // toStdString re-encodes the decoded text as UTF-8, which is what the parser expects.
            value = Json::parse(text.toStdString());
        }
    } catch (const Json::exception &e) {
        throw FormatError(QStringLiteral("Answer is not valid JSON: ") + QString::fromUtf8(e.what()));
    }
    // A top-level array, text or number is refused, so every caller can look members up by name.
    if (!value.is_object())
        throw TypeError(QStringLiteral("Expected a JSON object in the answer, got ")
                        + QString::fromUtf8(value.type_name()));
    return value;
}

// A member as a console line shows it: text as it is, anything else as JSON,
// a missing one as null.
QString memberText(const Json &object, const char *name)
{
    // For example, {"message": 3} shows as 3, and {"message": "ok"} shows as ok without quotes.
    const auto it = object.find(name);
    if (it == object.end())
        return QStringLiteral("null");
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// A member that must be text; fails otherwise.
QString requireText(const Json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end())
        throw TypeError(QStringLiteral("Missing \"%1\" member").arg(QLatin1String(name)));
    if (!it->is_string())
        throw TypeError(QStringLiteral("\"%1\" member is %2, not text")
                            .arg(QLatin1String(name), QString::fromUtf8(it->type_name())));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

DesktopVpnService::DesktopVpnService()
    : _statusController(std::make_unique<Broadcast>())
    , _logController(std::make_unique<Broadcast>())
    , _baseUrl(QStringLiteral("http://localhost:%1").arg(servicePort))
{
}

// Coroutines still suspended on this object's work hold their own copy of the flag, so they can
// read it safely after this and stop.
DesktopVpnService::~DesktopVpnService()
{
    *_alive = false;
}

DesktopVpnService &DesktopVpnService::instance()
{
    // Never destroyed: it lives as long as the process, past the event loop.
    static DesktopVpnService *const shared = new DesktopVpnService();
    return *shared;
}

// A separate instance owned by the caller, unlike the process-wide one from instance().
std::unique_ptr<DesktopVpnService> DesktopVpnService::_internal()
{
    return std::unique_ptr<DesktopVpnService>(new DesktopVpnService());
}

void DesktopVpnService::_log(const QString &text)
{
    console::line(QStringLiteral("[DesktopVpnService] ") + text);
}

QCoro::Task<Json> DesktopVpnService::_sendRequest(QString method, QString path, std::optional<Json> body)
{
    _log(QStringLiteral("Sending ") + method + QStringLiteral(" request to ") + path);

    QNetworkRequest request(QUrl(_baseUrl + path));
    // Before the secret is known the header still goes out, empty; a null
    // value would drop it.
    QByteArray secret = _secret.toUtf8();
    // toUtf8 of a null QString gives a null QByteArray; this swaps it for an empty one that is not
    // null.
    if (secret.isNull())
        secret = QByteArray("", 0);
    request.setRawHeader("x-secret", secret);
    // The method is matched in any case, so "GET" and "get" behave the same; any method other than
    // get or post throws inside the try below and so reaches the caller as a ServiceError.
    const QString verb = method.toLower();
    // Every POST is labelled JSON, even with no body; when a body is present, the label is widened
    // to name UTF-8 just before sending.
    if (verb == QLatin1String("post"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A redirect would carry the secret to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    try {
        // A manager of its own per request: a shared one would keep the
        // connection alive and reuse it.
        QNetworkAccessManager manager;
        // Any system or application proxy is bypassed, so requests to localhost go straight to the
        // service.
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply *reply = nullptr;
        if (verb == QLatin1String("get")) {
            reply = manager.get(request);
        } else if (verb == QLatin1String("post")) {
            QByteArray data;
            if (body) {
                data = QByteArray::fromStdString(body->dump());
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=utf-8"));
            }
            reply = manager.post(request, data);
        } else {
            throw GeneralError(QStringLiteral("Unsupported HTTP method: ") + method);
        }

        // A deadline on the whole exchange; Qt's transfer time-out only
        // notices a silent peer, not a slow one.
        bool timedOut = false;
        // The manager, timer and flag live in the coroutine frame across the wait, so the lambda's
        // reference to timedOut stays valid; using the reply as context drops the slot along with
        // it.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        deadline.start(timing::scaled(requestTimeLimit));
        // An aborted reply still finishes, so this wait ends either with the answer or after the
        // deadline has fired.
        co_await qCoro(reply).waitForFinished();
        deadline.stop();

        if (timedOut)
            throw TimeoutError(QStringLiteral("No answer within %1 seconds").arg(requestTimeLimit.count()));
        // No HTTP status means no answer arrived at all, as with a refused or reset connection, so
        // Qt's network error text is reported instead.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw ConnectionError(reply->errorString());

        // Non-200 answers are parsed too, since the service puts its reason in "message"; a body
        // that is not a JSON object fails here, before the status is looked at.
        Json answer = parseAnswer(reply->readAll(), reply->rawHeader("Content-Type"));
        if (status.toInt() == 200) {
            _log(QStringLiteral("Request successful: ") + memberText(answer, "message"));
            co_return answer;
        }
        _log(QStringLiteral("Request failed: ") + memberText(answer, "message"));
        // A "message" that is present but not text fails in requireText instead of falling back to
        // "Unknown error".
        const QString message = answer.contains("message") ? requireText(answer, "message")
                                                            : QStringLiteral("Unknown error");
        throw ServiceError(ServiceError::requestFailed, message);
    } catch (const ServiceError &e) {
        _log(QStringLiteral("Request error: ") + e.text());
        throw;
    } catch (const std::exception &e) {
        _log(QStringLiteral("Request error: ") + errorText(e));
        throw ServiceError(ServiceError::networkError,
                           QStringLiteral("Failed to communicate with service: ") + errorText(e));
    }
}

QCoro::Task<> DesktopVpnService::initialize()
{
    // The flag is copied before the first suspension; once a co_await has returned, this may
    // already be destroyed, and only the copy may be read.
    const auto alive = _alive;
    console::line(QStringLiteral("Handling Secrets"));
    const QString secret = co_await ConfigService::getOrGenerateSecret();
    if (!*alive)
        co_return;
    // The secret is set before installation and polling begin, so every request from then on
    // carries it.
    _secret = secret;
    _log(QStringLiteral("Secret retrieved or generated."));
    _log(QStringLiteral("Initializing DesktopVpnService..."));
    co_await _ensureServiceInstalled();
    if (!*alive)
        co_return;
    _startStatusPolling();
    _log(QStringLiteral("DesktopVpnService initialized."));
}

void DesktopVpnService::_startStatusPolling()
{
    _log(QStringLiteral("Starting status polling..."));
    // Replacing the pointer deletes any earlier timer, so a second call leaves one poll running.
    // Each tick starts _pollStatusOnce without awaiting it, and only dispose stops the ticks.
    _statusTimer = std::make_unique<QTimer>();
    QObject::connect(_statusTimer.get(), &QTimer::timeout, [this] { _pollStatusOnce(); });
    _statusTimer->start(timing::scaled(statusPeriod));
}

// Ticks do not wait for each other: against a slow service several can be
// outstanding, each publishing when it completes.
QCoro::Task<> DesktopVpnService::_pollStatusOnce()
{
    const auto alive = _alive;
    try {
        const QString status = co_await _getStatusInternal();
        if (!*alive)
            co_return;
        // Every reading is published, whether or not it changed; only the log line is limited to
        // changes.
        _statusController->add(status);
        if (status != _lastStatus) {
            _log(QStringLiteral("Status changed: ") + status);
            _lastStatus = status;
        }
    } catch (const std::exception &e) {
        _log(QStringLiteral("Error reading status: ") + errorText(e));
    }
}

QCoro::Task<QString> DesktopVpnService::_getStatusInternal()
{
    try {
        const Json answer = co_await _sendRequest(get, statusPath);
        const auto it = answer.find("message");
        if (it != answer.end() && it->is_string())
            co_return QString::fromStdString(it->get<std::string>());
    } catch (const std::exception &) {
        // Already logged by the sender; an unreadable status is no status.
    }
    // A failed request or a missing or non-text message reads as "disconnected", so polling never
    // throws when the service is unreachable.
    co_return QStringLiteral("disconnected");
}

QCoro::Task<> DesktopVpnService::connect(QString configuration)
{
    _log(QStringLiteral("Connecting with config..."));
    Json body;
    // The configuration goes out as a JSON string under "config"; a refused start reaches the
    // caller as the ServiceError from _sendRequest.
    body["config"] = configuration.toStdString();
    co_await _sendRequest(post, startPath, std::move(body));
    _log(QStringLiteral("Connected successfully."));
}

QCoro::Task<> DesktopVpnService::disconnect()
{
    _log(QStringLiteral("Disconnecting..."));
    // A failed stop is only logged, so disconnect never throws; the scaled one-second pause
    // follows only a stop the service accepted.
    bool stopped = false;
    try {
        co_await _sendRequest(post, stopPath);
        stopped = true;
    } catch (const std::exception &e) {
        _log(QStringLiteral("Error during disconnect: ") + errorText(e));
    }
    if (stopped)
        co_await QCoro::sleepFor(timing::scaled(waitAfterStop));
    _log(QStringLiteral("Disconnected."));
}

QCoro::Task<QString> DesktopVpnService::getLogs()
{
    const Json answer = co_await _sendRequest(get, logsPath);
    const auto it = answer.find("data");
    // Missing or null data gives empty text; a value of any other non-text type is a TypeError.
    if (it == answer.end() || it->is_null())
        co_return QString();
    if (!it->is_string())
        throw TypeError(QStringLiteral("\"data\" member is %1, not text").arg(QString::fromUtf8(it->type_name())));
    co_return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<bool> DesktopVpnService::getAutoConnect()
{
    _log(QStringLiteral("Getting auto-connect setting..."));
    const Json answer = co_await _sendRequest(get, autoConnectQueryPath);
    // A missing or non-text message throws here. For example, "auto-connect=TRUE" gives true,
    // "auto-connect=yes" gives false, and a message without "auto-connect=" also gives false.
    const QString message = requireText(answer, "message");
    if (!message.contains(QLatin1String("auto-connect="))) {
        _log(QStringLiteral("Failed to parse auto-connect setting, defaulting to false."));
        co_return false;
    }
    // The value is whatever stands between the first and second "=".
    const bool enabled = message.split(QLatin1Char('=')).value(1).toLower() == QLatin1String("true");
    _log(QStringLiteral("Auto-connect is ") + (enabled ? "enabled" : "disabled") + QStringLiteral("."));
    co_return enabled;
}

QCoro::Task<> DesktopVpnService::setAutoConnect(bool enabled)
{
    const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
    _log(QStringLiteral("Setting auto-connect to ") + value + QStringLiteral("..."));
    Json body;
    body["setting"] = "auto-connect";
    // The value is sent as the text "true" or "false", not as a JSON boolean.
    body["value"] = value.toStdString();
    co_await _sendRequest(post, configPath, std::move(body));
    _log(QStringLiteral("Auto-connect set to ") + value + QStringLiteral("."));
}

void DesktopVpnService::dispose()
{
    _log(QStringLiteral("Disposing DesktopVpnService..."));
    // Deleting the timer stops new polls; closing both broadcasts disconnects every subscriber,
    // and any later add throws StateError.
    _statusTimer.reset();
    _statusController->close();
    _logController->close();
    _log(QStringLiteral("Disposed."));
}
