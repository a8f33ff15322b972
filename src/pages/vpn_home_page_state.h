#pragma once

#include "pages/tab_controller.h"
#include "services/broadcast.h"
#include "services/vpn_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class NotificationFacility;
class QtTrayFacility;
class TrayService;
class WindowFacility;

// The controller of the main page: holds the state the window and the tray
// show, and carries out every user action.
class VpnHomePageState : public QObject
{
    Q_OBJECT
public:
    explicit VpnHomePageState(WindowFacility *window, QObject *parent = nullptr);
    ~VpnHomePageState() override;

    // Page start-up; the page calls it once, right after creating the controller.
    void start();

    // --- Read by the views ---
    bool hasConfig() const { return _savedConfig.has_value(); }
    const std::optional<QString> &savedConfig() const { return _savedConfig; }
    bool isConnected() const { return _isConnected; }
    bool isConnecting() const { return _isConnecting; }
    const QString &status() const { return _status; }
    const QString &siteName() const { return _siteName; }
    const QStringList &logs() const { return _logs; }
    TabController *tabController() const { return _tabController.get(); }
    TrayService *trayService() const { return _trayService.get(); }
    bool autoConnect() const { return _autoConnect; }
    bool isLoadingAutoConnect() const { return _isLoadingAutoConnect; }
    bool autoStart() const { return _autoStart; }
    bool isLoadingAutoStart() const { return _isLoadingAutoStart; }
    bool isInitialized() const { return _isInitialized; }
    // Why the service client could not start, empty while it has not failed.
    const QString &initializationError() const { return _initializationError; }
    // The client's own version, "0.0.0" until read or when unreadable.
    const QString &currentVersion() const { return _currentVersion; }
    // The newer published version the update check found, if any.
    const std::optional<QString> &availableUpdate() const { return _availableUpdate; }

    // --- Actions ---
    QCoro::Task<> _connect();
    QCoro::Task<> _disconnect();
    QCoro::Task<> _getLogs();
    void _checkConnectionStatus();
    // Starts the service client again after a failed start.
    void retryInitialization();

    void _addLog(const QString &text);
    void _showMessage(const QString &text);

    // --- Configuration and settings actions ---
    QCoro::Task<> _uploadConfigFile();
    QCoro::Task<> _clearConfig();
    void _copyConfigToClipboard();
    QCoro::Task<> _toggleAutoStart(bool value);
    QCoro::Task<> _toggleAutoConnect(bool value);

signals:
    // Every change of the fields: the views lay themselves out again.
    void changed();
    // A transient message for the message bar.
    void messageRaised(const QString &text);

private:
    QCoro::Task<> _startService();
    QCoro::Task<> _initializeVpnService();
    void _onStatus(const QString &status);
    void _startLogRefreshTimer();
    void _stopLogRefreshTimer();
    void _initializeTray();
    void _updateTray();
    QCoro::Task<> _quit();
    void _teardown();

    QCoro::Task<> _loadSavedConfig();
    // Stores picked text and reads it back; raises FormatError when it cannot.
    QCoro::Task<> _saveConfig(QString text);
    QCoro::Task<> _loadSettings();
    QCoro::Task<> _loadAutoConnectSetting();
    QCoro::Task<> _loadAutoStartSetting();
    QCoro::Task<> _checkForAppUpdate();

    QPointer<WindowFacility> _window;
    std::unique_ptr<QtTrayFacility> _trayFacility;
    std::unique_ptr<NotificationFacility> _notifications;

    VpnService *_vpnService = nullptr;
    std::optional<QString> _savedConfig;
    bool _isConnected = false;
    bool _isConnecting = false;
    QString _status = QStringLiteral("Disconnected");
    QString _siteName;
    QStringList _logs;
    std::unique_ptr<TabController> _tabController;
    bool _autoConnect = false;
    bool _isLoadingAutoConnect = false;
    bool _autoStart = false;
    bool _isLoadingAutoStart = false;
    bool _isInitialized = false;
    std::unique_ptr<QTimer> _logRefreshTimer;
    std::unique_ptr<Subscription> _statusSubscription;
    std::unique_ptr<Subscription> _logSubscription;
    std::unique_ptr<TrayService> _trayService;

    QString _initializationError;
    QString _currentVersion = QStringLiteral("0.0.0");
    std::optional<QString> _availableUpdate;
    bool _tornDown = false;
};
