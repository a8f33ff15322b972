/*
 * Runs the home page's controller. start creates the tab state, the service client and the tray,
 * hooks the window's close and minimize, and begins the update check. _startService awaits the
 * client's start-up; only on success does it load the saved configuration and settings and start
 * log polling. The status stream feeds _onStatus, and each log fetch goes through splitLogLines
 * into _checkConnectionStatus, which derives connected or error from the log text. Every coroutine
 * holds a QPointer to itself and stops after an await if the controller is gone.
 */
#include "pages/vpn_home_page_state.h"

#include "console.h"
#include "errors.h"
#include "platform/notification_facility.h"
#include "platform/tray_facility_qt.h"
#include "platform/window_facility.h"
#include "services/tray_service.h"
#include "services/vpn_service_factory.h"
#include "timing.h"

#include <QPointer>
#include <QStringMatcher>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The log polling period; it is passed through timing::scaled when the timer starts.
constexpr auto logRefreshPeriod = 2s;

// The log is checked whole, twice every two seconds: precomputed matchers
// keep the case-insensitive searches from folding every character anew.
const QStringMatcher handshakeMatcher(u"handshake message received", Qt::CaseInsensitive);
// Case-sensitive, unlike the other two matchers.
const QStringMatcher errorMatcher(u"level=error", Qt::CaseSensitive);
const QStringMatcher outgoingPacketMatcher(u"outgoing packet", Qt::CaseInsensitive);

bool isHandshakeLine(const QString &line)
{
    return handshakeMatcher.indexIn(line) >= 0;
}

// Errors of the tunnel, but not the routine complaints about single packets.
bool isErrorLine(const QString &line)
{
    // A line counts only if it contains "level=error" and not "outgoing packet" in any case. So
    // "level=error msg=Outgoing packet dropped" is not an error line.
    return errorMatcher.indexIn(line) >= 0 && outgoingPacketMatcher.indexIn(line) < 0;
}

// The non-blank lines of the log, untrimmed. The log mostly repeats or grows
// between fetches, so lines already held are shared rather than copied: a
// steady log costs one comparison pass, not a hundred thousand allocations.
QStringList splitLogLines(const QString &text, const QStringList &previous)
{
    // Example: previous holds [a, b, c] and the new text is "b\nc\nd". The lookup for b gives 1,
    // so b and c are shared from previous. At d, reuse is 3, which equals previous.size(), so d is
    // copied.
    QStringList lines;
    qsizetype reuse = -1; // index in previous of the line expected next
    for (const QStringView piece : QStringView(text).split(u'\n')) {
        if (piece.trimmed().isEmpty())
            continue;
        // The lookup happens only for the first kept line. After it, reuse is at least 0, or
        // equals previous.size() once the lookup has failed.
        if (reuse < 0 && lines.isEmpty()) {
            // Find where the new text starts in the old: a bounded tail drops
            // its oldest lines.
            reuse = previous.indexOf(piece);
        }
        if (reuse >= 0 && reuse < previous.size() && previous[reuse] == piece) {
            lines.append(previous[reuse++]);
        } else {
            // Setting reuse to previous.size() makes the check above fail for every later line,
            // and no new lookup runs because lines is no longer empty.
            reuse = previous.size(); // diverged: copy from here on
            lines.append(piece.toString());
        }
    }
    return lines;
}

} // namespace

// Does no work of its own; nothing starts until start is called.
VpnHomePageState::VpnHomePageState(WindowFacility *window, QObject *parent)
    : QObject(parent)
    , _window(window)
{
}

VpnHomePageState::~VpnHomePageState()
{
    // _teardown runs at most once, guarded by _tornDown.
    _teardown();
}

void VpnHomePageState::start()
{
    // Three tabs, matching the page's VPN, Logs and Config views.
    _tabController = std::make_unique<TabController>(3);
    _vpnService = VpnServiceFactory::createService();
    // Not awaited: start returns while the service client is still starting.
    _startService();
    _initializeTray();
    if (_window) {
        // Closing or minimizing only hides the window; with setPreventClose the window does not
        // close, and the tray can show it again.
        QObject::connect(_window, &WindowFacility::closeRequested, this, [this] { _window->hideWindow(); });
        QObject::connect(_window, &WindowFacility::minimizeRequested, this, [this] { _window->hideWindow(); });
        _window->setPreventClose(true);
    }
    _checkForAppUpdate();
}

QCoro::Task<> VpnHomePageState::_startService()
{
    QPointer self(this);
    try {
        co_await _initializeVpnService();
    } catch (const std::exception &e) {
        // The exception may arrive after the controller was destroyed, so it checks self before
        // touching any field.
        if (!self)
            co_return;
        // The page keeps its progress indicator and offers to try again.
        _initializationError = errorText(e);
        console::line(QStringLiteral("VPN service could not be started: ") + _initializationError);
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    _initializationError.clear();
    // These three steps run only after a successful start. The two loads are not awaited, so
    // _isInitialized becomes true while they are still running.
    _loadSavedConfig();
    _loadSettings();
    _startLogRefreshTimer();
    _isInitialized = true;
    emit changed();
}

void VpnHomePageState::retryInitialization()
{
    if (_isInitialized || _tornDown)
        return;
    // Clearing the error and emitting first hides the failure panel while the new attempt runs.
    _initializationError.clear();
    emit changed();
    _startService();
}

QCoro::Task<> VpnHomePageState::_initializeVpnService()
{
    QPointer self(this);
    console::line(QStringLiteral("Initializing VPN service..."));
    co_await _vpnService->initialize();
    if (!self)
        co_return;
    console::line(QStringLiteral("VPN service initialized."));
    // One log fetch happens before the subscriptions exist, so the page has log text when
    // initialization ends.
    co_await _getLogs();
    if (!self)
        co_return;
    // The subscriptions live in unique_ptrs; resetting them in _teardown ends the callbacks.
    _statusSubscription = _vpnService->statusStream().listen([this](const QString &s) { _onStatus(s); });
    _logSubscription = _vpnService->logStream().listen([this](const QString &text) {
        console::line(text);
        // A log event leaves _logs as it is and only checks the held lines again; _logs changes
        // only in _getLogs.
        _checkConnectionStatus();
    });
}

void VpnHomePageState::_onStatus(const QString &status)
{
    console::line(QStringLiteral("Received apparent status is ") + status);
    _status = status;
    // The match ignores case, and "connected" from the service only marks the connection as in
    // progress. Any other status clears both flags.
    if (status.toLower() == QLatin1String("connected")) {
        // The service runs the tunnel; the handshake line is the proof.
        _isConnecting = true;
    } else {
        _isConnected = false;
        _isConnecting = false;
    }
    emit changed();
    // Not awaited; the fetch finishes later and calls _checkConnectionStatus itself.
    _getLogs();
    _updateTray();
}

QCoro::Task<> VpnHomePageState::_getLogs()
{
    QPointer self(this);
    try {
        const QString text = co_await _vpnService->getLogs();
        // An empty fetch keeps the lines already held.
        if (!self || text.isEmpty())
            co_return;
        _logs = splitLogLines(text, _logs);
        emit changed();
        _checkConnectionStatus();
    } catch (const std::exception &e) {
        console::line(QStringLiteral("Error getting logs: ") + errorText(e));
    }
}

void VpnHomePageState::_checkConnectionStatus()
{
    if (_logs.isEmpty())
        return;
    // A handshake line sets connected only while connecting; otherwise any error line anywhere in
    // the log sets the Error status.
    if (_isConnecting && std::any_of(_logs.cbegin(), _logs.cend(), isHandshakeLine)) {
        _isConnected = true;
        _isConnecting = false;
        _status = QStringLiteral("Connected");
    } else if (std::any_of(_logs.cbegin(), _logs.cend(), isErrorLine)) {
        _isConnected = false;
        _isConnecting = false;
        _status = QStringLiteral("Error");
    }
    // Emits and updates the tray even when neither branch matched.
    emit changed();
    _updateTray();
}

QCoro::Task<> VpnHomePageState::_connect()
{
    // With no saved configuration, only a message is shown and no state changes.
    if (!_savedConfig) {
        _showMessage(QStringLiteral("Please scan a config first"));
        co_return;
    }
    _isConnecting = true;
    _status = QStringLiteral("Connecting");
    emit changed();
    _updateTray();
    console::line(QStringLiteral("Starting VPN connection..."));

    QPointer self(this);
    QString failure;
    try {
        // On success _isConnecting stays true; _checkConnectionStatus sets connected once a
        // handshake line appears.
        co_await _vpnService->connect(*_savedConfig);
        if (!self)
            co_return;
        co_await _getLogs();
        if (!self)
            co_return;
        console::line(QStringLiteral("VPN connection initiated, waiting for handshake..."));
        co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    _isConnected = false;
    _isConnecting = false;
    _status = QStringLiteral("Error");
    emit changed();
    const QString message = QStringLiteral("Connection failed: ") + failure;
    console::line(message);
    _showMessage(message);
    _updateTray();
}

QCoro::Task<> VpnHomePageState::_disconnect()
{
    // _isConnecting is set during disconnecting too, while the status reads "Disconnecting".
    _isConnecting = true;
    _status = QStringLiteral("Disconnecting");
    emit changed();
    _updateTray();
    console::line(QStringLiteral("Stopping VPN connection..."));

    QPointer self(this);
    std::optional<QString> failure;
    try {
        co_await _vpnService->disconnect();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (!failure) {
        _isConnected = false;
        _isConnecting = false;
        _status = QStringLiteral("Disconnected");
        console::line(QStringLiteral("VPN disconnected successfully"));
        _showMessage(QStringLiteral("Disconnected successfully!"));
    } else {
        const QString message = QStringLiteral("Disconnect failed: ") + *failure;
        console::line(message);
        _showMessage(message);
    }
    // After a failed disconnect, _isConnected keeps its old value; only the in-progress flag is
    // cleared.
    _isConnecting = false;
    emit changed();
    _updateTray();
}

void VpnHomePageState::_startLogRefreshTimer()
{
    // Owned by the controller, so a tick can never outlive the page.
    _logRefreshTimer = std::make_unique<QTimer>();
    // With this as the context object, no timeout lambda runs once the controller is destroyed.
    QObject::connect(_logRefreshTimer.get(), &QTimer::timeout, this, [this] { _getLogs(); });
    _logRefreshTimer->start(timing::scaled(logRefreshPeriod));
}

void VpnHomePageState::_stopLogRefreshTimer()
{
    // Resetting the unique_ptr destroys the timer, and with it any pending timeout.
    _logRefreshTimer.reset();
}

void VpnHomePageState::_initializeTray()
{
    // The tray shows and drives the window; without one there is nothing to do.
    if (!_window)
        return;
    // The tray facility is created first because createPlatformNotifications takes it by
    // reference.
    _trayFacility = std::make_unique<QtTrayFacility>();
    _notifications = createPlatformNotifications(*_trayFacility);
    // The tray's connect, disconnect and quit callbacks start tasks that are not awaited.
    TrayService::Callbacks callbacks{
        [this] { _connect(); },
        [this] { _disconnect(); },
        [this] { _trayService->showWindow(); },
        [this] { _quit(); },
        [this](const QString &text) { _addLog(text); },
    };
    // A snapshot of the current fields; later changes reach the tray through _updateTray.
    TrayService::State initial{_isConnected, _isConnecting, _status, _siteName, hasConfig()};
    _trayService = std::make_unique<TrayService>(*_trayFacility, *_notifications, *_window, std::move(callbacks),
                                                 std::move(initial));
    _trayService->initialize();

    TrayFacility *tray = _trayFacility.get();
    QObject::connect(tray, &TrayFacility::leftPressed, this, [this] { _trayService->showWindow(); });
    // A right click opens the context menu directly, with the tray facility as the context object.
    QObject::connect(tray, &TrayFacility::rightPressed, tray, &TrayFacility::popUpContextMenu);
    QObject::connect(tray, &TrayFacility::menuItemClicked, this,
                     [this](const TrayMenuItem &item) { _trayService->handleMenuItemClick(item); });
}

void VpnHomePageState::_updateTray()
{
    // Without a window no tray service exists, so this does nothing.
    if (_trayService)
        _trayService->updateState(hasConfig(), _isConnected, _isConnecting, _siteName, _status);
}

// Stops the tunnel first only when it is confirmed up; a service that merely
// reports "connected" is left as it is.
QCoro::Task<> VpnHomePageState::_quit()
{
    QPointer self(this);
    // The tunnel is stopped only when _isConnected is true.
    if (_isConnected)
        co_await _vpnService->disconnect();
    // The controller may be destroyed during the disconnect, so it checks self before quitting.
    if (self && _trayService)
        co_await _trayService->quitApp();
}

void VpnHomePageState::_addLog(const QString &text)
{
    console::line(text);
}

void VpnHomePageState::_showMessage(const QString &text)
{
    // The page forwards this signal to the message bar's showMessage.
    emit messageRaised(text);
}

void VpnHomePageState::_teardown()
{
    if (_tornDown)
        return;
    _tornDown = true;
    // Drops the tab state, the stream subscriptions and the timer first, so no callback reaches a
    // half-torn-down controller.
    _tabController.reset();
    _statusSubscription.reset();
    _logSubscription.reset();
    _stopLogRefreshTimer();
    if (_trayFacility)
        QObject::disconnect(_trayFacility.get(), nullptr, this, nullptr);
    if (_window)
        QObject::disconnect(_window, nullptr, this, nullptr);
    if (_vpnService)
        _vpnService->dispose();
}
