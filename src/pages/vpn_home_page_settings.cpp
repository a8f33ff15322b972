// The home controller's configuration and settings actions: loading, storing,
// clearing and copying the configuration, the two startup switches, and the
// update announcement.

#include "pages/vpn_home_page_state.h"

#include "console.h"
#include "errors.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"
#include "services/version_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace {

// Auto-connect is kept by the background service itself, which only the
// desktop client can reach.
DesktopVpnService &desktopService(VpnService *service)
{
    auto *desktop = dynamic_cast<DesktopVpnService *>(service);
    if (!desktop)
        throw StateError(QStringLiteral("The service client keeps no auto-connect setting"));
    return *desktop;
}

QString enabledText(bool value)
{
    return value ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

} // namespace

QCoro::Task<> VpnHomePageState::_loadSettings()
{
    QPointer self(this);
    _isLoadingAutoConnect = true;
    _isLoadingAutoStart = true;
    emit changed();
    try {
        // Started together, so the two reads overlap.
        auto autoConnect = _loadAutoConnectSetting();
        auto autoStart = _loadAutoStartSetting();
        co_await std::move(autoConnect);
        co_await std::move(autoStart);
    } catch (const std::exception &e) {
        console::line(QStringLiteral("Error loading settings: ") + errorText(e));
    }
    if (!self)
        co_return;
    _isLoadingAutoConnect = false;
    _isLoadingAutoStart = false;
    emit changed();
}

QCoro::Task<> VpnHomePageState::_loadAutoConnectSetting()
{
    QPointer self(this);
    bool enabled = false;
    try {
        enabled = co_await desktopService(_vpnService).getAutoConnect();
    } catch (const std::exception &e) {
        console::line(QStringLiteral("Error loading auto-connect setting: ") + errorText(e));
    }
    if (!self)
        co_return;
    _autoConnect = enabled;
    emit changed();
}

QCoro::Task<> VpnHomePageState::_loadAutoStartSetting()
{
    QPointer self(this);
    bool enabled = false;
    try {
        enabled = co_await ConfigService::getAutoStartWithOS();
    } catch (const std::exception &e) {
        console::line(QStringLiteral("Error loading auto-start setting: ") + errorText(e));
    }
    if (!self)
        co_return;
    _autoStart = enabled;
    emit changed();
}

QCoro::Task<> VpnHomePageState::_loadSavedConfig()
{
    QPointer self(this);
    const std::optional<QString> stored = co_await ConfigService::loadSavedConfig();
    if (!self || !stored)
        co_return;
    _savedConfig = *stored;
    _siteName = ConfigService::parseSiteName(*stored);
    emit changed();
    console::line(QStringLiteral("Loaded saved configuration"));
    _updateTray();
}

QCoro::Task<> VpnHomePageState::_saveConfig(QString text)
{
    QPointer self(this);
    QString failure;
    try {
        co_await ConfigService::saveConfig(std::move(text));
        // What the store now holds, not what was picked, is what gets shown
        // and sent to the service.
        const std::optional<QString> stored = co_await ConfigService::loadSavedConfig();
        if (!self)
            co_return;
        if (!stored) {
            const QString message = QStringLiteral("Failed to save configuration");
            console::line(message);
            _showMessage(message);
            co_return;
        }
        _savedConfig = *stored;
        _siteName = ConfigService::parseSiteName(*stored);
        emit changed();
        console::line(QStringLiteral("Configuration saved successfully"));
        _updateTray();
        co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    console::line(QStringLiteral("Error saving config: ") + failure);
    const QString message = QStringLiteral("Invalid config format: ") + failure;
    if (self)
        _showMessage(message);
    throw FormatError(message);
}

QCoro::Task<> VpnHomePageState::_uploadConfigFile()
{
    QPointer self(this);
    QString failure;
    try {
        const QString text = co_await ConfigService::uploadConfigFile();
        if (!self)
            co_return;
        co_await _saveConfig(text);
        if (!self)
            co_return;
        _showMessage(QStringLiteral("Config uploaded successfully!"));
        console::line(QStringLiteral("Config uploaded from file"));
        co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    console::line(QStringLiteral("Error uploading config file: ") + failure);
    if (self)
        _showMessage(QStringLiteral("Error uploading file: ") + failure);
}

QCoro::Task<> VpnHomePageState::_clearConfig()
{
    QPointer self(this);
    co_await ConfigService::clearConfig();
    if (!self)
        co_return;
    // The tunnel itself is left alone; the next status event shows what the
    // service is really doing.
    _savedConfig.reset();
    _siteName.clear();
    _isConnected = false;
    _isConnecting = false;
    _status = QStringLiteral("Disconnected");
    emit changed();
    console::line(QStringLiteral("Configuration cleared"));
    _showMessage(QStringLiteral("Config cleared"));
    _updateTray();
}

void VpnHomePageState::_copyConfigToClipboard()
{
    if (!_savedConfig)
        return;
    QGuiApplication::clipboard()->setText(*_savedConfig);
    _showMessage(QStringLiteral("Config copied to clipboard"));
}

QCoro::Task<> VpnHomePageState::_toggleAutoStart(bool value)
{
    QPointer self(this);
    _isLoadingAutoStart = true;
    emit changed();
    std::optional<QString> failure;
    try {
        co_await ConfigService::setAutoStartWithOS(value);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    // The switch moves only once the store has taken the new value.
    const QString message = failure ? QStringLiteral("Error setting auto-start: ") + *failure
                                    : QStringLiteral("Auto-start with OS ") + enabledText(value);
    if (!failure)
        _autoStart = value;
    console::line(message);
    _showMessage(message);
    _isLoadingAutoStart = false;
    emit changed();
}

QCoro::Task<> VpnHomePageState::_toggleAutoConnect(bool value)
{
    QPointer self(this);
    _isLoadingAutoConnect = true;
    emit changed();
    std::optional<QString> failure;
    try {
        co_await desktopService(_vpnService).setAutoConnect(value);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        const QString message = QStringLiteral("Error setting auto-connect: ") + *failure;
        console::line(message);
        _showMessage(message);
    } else {
        _autoConnect = value;
        const QString message = QStringLiteral("Auto-connect ") + enabledText(value);
        console::line(message);
        _showMessage(message);
        // Connecting by itself is of little use if the client does not start
        // with the OS; not waited for, it runs with its own flag and messages.
        if (value)
            _toggleAutoStart(true);
    }
    _isLoadingAutoConnect = false;
    emit changed();
}

QCoro::Task<> VpnHomePageState::_checkForAppUpdate()
{
    QPointer self(this);
    try {
        const QString current = co_await VersionService::getCurrentVersion();
        if (!self)
            co_return;
        _currentVersion = current;
        emit changed();
        const std::optional<QString> latest = co_await VersionService::checkForUpdate();
        if (!self || !latest)
            co_return;
        // The published file usually ends in a line break, which would split
        // the message in two.
        const QString version = latest->trimmed();
        _availableUpdate = version;
        emit changed();
        console::line(QStringLiteral("New version available: ") + version);
        _showMessage(QStringLiteral("New version available: ") + version
                     + QStringLiteral(". Please visit the website to download."));
    } catch (...) {
        // Nothing to tell the user when the check itself goes wrong.
    }
}
