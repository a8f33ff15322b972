/*
 * Answers each local control request. refuse() screens, in order, the peer address, browser
 * headers, the Host header and the secret, and only a request that passes all four reaches
 * handle()'s routing by path and method. The secret is held only as its SHA-256 digest, and each
 * offered secret is hashed before comparison, so both compared values have the same length.
 * Nebula's state comes from the shared NebulaRunner, and the auto-connect setting is loaded from
 * the state folder on every request that reads or changes it, so nothing is cached here.
 */
#include "control_api.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace wendle {

namespace {

using Json = nlohmann::json;

QByteArray digest(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Equal-length digests compared without an early exit, so the time taken
// tells nothing about how much of a guess was right.
bool sameDigest(const QByteArray &a, const QByteArray &b)
{
    // Both callers pass digest() output, so the sizes match; the check keeps the loop within both
    // arrays.
    if (a.size() != b.size())
        return false;
    // Any differing byte leaves a bit set for good, e.g. 0x41 ^ 0x43 = 0x02, so the result is zero
    // only when every byte matched.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Only the names a local client uses for this port; a page served from any
// other name (DNS rebinding included) is refused.
bool isLoopbackHost(const QByteArray &host)
{
    // The Host must carry the port: "LOCALHOST:<port>" matches after lower-casing, while a bare
    // "localhost" or another port does not.
    const QByteArray port = ':' + QByteArray::number(servicePort);
    const QByteArray lower = host.toLower();
    return lower == "localhost" + port || lower == "127.0.0.1" + port || lower == "[::1]" + port;
}

// Every success answer is a 200. dump() with the replace handler puts U+FFFD in place of invalid
// UTF-8 instead of throwing, and with ensure_ascii off the other text stays as UTF-8.
HttpResponse answer(const Json &body)
{
    // Log text is the one thing here that may hold bytes that are not UTF-8.
    return {200, QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace))};
}

std::optional<Json> jsonObject(const QByteArray &body)
{
    // With exceptions off, bad JSON parses to a discarded value, which is not an object, so
    // malformed text and valid non-object JSON both give nullopt.
    Json json = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    return json;
}

std::string autoConnectText(bool enabled)
{
    return enabled ? "auto-connect=true" : "auto-connect=false";
}

} // namespace

// The runner is held by reference and must outlive this object.
ControlApi::ControlApi(QByteArray secret, StateFolder folder, NebulaRunner &runner)
    : _secretDigest(digest(secret)), _folder(std::move(folder)), _runner(runner)
{
}

// A refused request gets 403, or 401 for a bad or missing secret; the secret is hashed only after
// the other three checks pass.
std::optional<HttpResponse> ControlApi::refuse(const HttpRequest &request) const
{
    if (!request.peer.isLoopback())
        return jsonMessage(403, "Only local clients are served");
    // Browsers add these to requests a web page makes; the client never does.
    if (request.header("origin") || request.header("referer"))
        return jsonMessage(403, "Requests from web pages are refused");
    const auto host = request.header("host");
    if (!host || !isLoopbackHost(*host))
        return jsonMessage(403, "The Host header must name the loopback host and port "
                                    + std::to_string(servicePort));
    const auto secret = request.header("x-secret");
    if (!secret || !sameDigest(digest(*secret), _secretDigest))
        return jsonMessage(401, "Invalid secret");
    return std::nullopt;
}

HttpResponse ControlApi::handle(const HttpRequest &request)
{
    // Every route, /status included, is screened first.
    if (auto refusal = refuse(request))
        return *refusal;

    const QByteArray path = request.path();
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (path == "/status" && get)
        return answer({{"message", _runner.running() ? "connected" : "disconnected"}});
    if (path == "/version" && get)
        return answer({{"message", serviceVersion}});
    if (path == "/logs" && get)
        return answer({{"message", "ok"}, {"data", _runner.log().toStdString()}});
    if (path == "/start" && post)
        return start(request);
    if (path == "/stop" && post) {
        _runner.stop();
        return answer({{"message", "stopped"}});
    }
    if (path == "/config" && get)
        return getConfig(request);
    if (path == "/config" && post)
        return setConfig(request);
    // A known path with the wrong method gets 405; any other path gets 404.
    if (path == "/status" || path == "/version" || path == "/logs" || path == "/start" || path == "/stop"
        || path == "/config")
        return jsonMessage(405, "Method not allowed");
    return jsonMessage(404, "Not found");
}

HttpResponse ControlApi::start(const HttpRequest &request)
{
    const auto body = jsonObject(request.body);
    // A missing "config" yields null, which fails the string test, as do an empty string and a
    // missing or non-object body.
    const Json config = body ? body->value("config", Json()) : Json();
    if (!config.is_string() || config.get<std::string>().empty())
        return jsonMessage(400, "Expected {\"config\": \"<configuration text>\"}");
    // A present error text from the runner becomes a 500 carrying that text.
    if (const auto error = _runner.start(QByteArray::fromStdString(config.get<std::string>())))
        return jsonMessage(500, error->toStdString());
    return answer({{"message", "started"}});
}

HttpResponse ControlApi::getConfig(const HttpRequest &request) const
{
    const QUrlQuery query(QString::fromUtf8(request.query()));
    // Only "?setting=auto-connect" is accepted; the answer is then "auto-connect=true" or
    // "auto-connect=false".
    if (query.queryItemValue(QStringLiteral("setting")) != QLatin1String("auto-connect"))
        return jsonMessage(400, "Unknown setting; the one setting is auto-connect");
    return answer({{"message", autoConnectText(Settings::load(_folder).autoConnect)}});
}

HttpResponse ControlApi::setConfig(const HttpRequest &request)
{
    const auto body = jsonObject(request.body);
    if (!body || body->value("setting", Json()) != "auto-connect")
        return jsonMessage(400, "Unknown setting; the one setting is auto-connect");
    const Json value = body->value("value", Json());
    // The value must be the JSON string "true" or "false"; a JSON boolean true does not equal
    // "true" and is refused.
    if (value != "true" && value != "false")
        return jsonMessage(400, "The value of auto-connect is \"true\" or \"false\"");
    // Starts from the stored settings rather than defaults before changing autoConnect.
    Settings settings = Settings::load(_folder);
    settings.autoConnect = value == "true";
    QString error;
    if (!settings.save(_folder, &error))
        return jsonMessage(500, error.toStdString());
    return answer({{"message", autoConnectText(settings.autoConnect)}});
}

} // namespace wendle
