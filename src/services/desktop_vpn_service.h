#pragma once

#include "services/vpn_service.h"

#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// The client of the Wendle service's local control protocol: plain HTTP on the
// loopback host, every request carrying the shared secret in `x-secret`.
class DesktopVpnService : public VpnService
{
public:
    using Json = nlohmann::ordered_json;

    static constexpr int servicePort = 27475;
    static constexpr int requiredServiceVersion = 4;

    // The shared instance, created on first use and kept for the whole run.
    static DesktopVpnService &instance();
    // A separate instance; only tests make these, the client uses instance().
    static std::unique_ptr<DesktopVpnService> _internal();

    ~DesktopVpnService() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> connect(QString configuration) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<QString> getLogs() override;
    Broadcast &statusStream() override { return *_statusController; }
    Broadcast &logStream() override { return *_logController; }
    void dispose() override;

    QCoro::Task<bool> getAutoConnect();
    QCoro::Task<> setAutoConnect(bool enabled);

    // "http://localhost:27475" unless a test points it elsewhere.
    void setBaseUrl(const QString &baseUrl) { _baseUrl = baseUrl; }
    const QString &secret() const { return _secret; }

    // The one sender of every request; yields the answer's JSON object.
    QCoro::Task<Json> _sendRequest(QString method, QString path, std::optional<Json> body = std::nullopt);

    static void _log(const QString &text);

private:
    DesktopVpnService();

    void _startStatusPolling();
    QCoro::Task<> _pollStatusOnce();
    QCoro::Task<QString> _getStatusInternal();

    // Keeping the service installed and current.
    QCoro::Task<> _ensureServiceInstalled();
    QCoro::Task<bool> _isServiceRunning();
    QCoro::Task<std::optional<int>> _getRunningServiceVersion();
    QCoro::Task<> _updateService();
    QCoro::Task<> _installService();
    QString _getWendleBinary() const;

    QString _secret;
    std::unique_ptr<QTimer> _statusTimer;
    QString _lastStatus;
    std::unique_ptr<Broadcast> _statusController;
    std::unique_ptr<Broadcast> _logController;

    QString _baseUrl;
    // Lets a suspended coroutine notice that its instance is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
