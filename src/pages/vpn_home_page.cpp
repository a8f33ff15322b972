/*
 * Builds the main page and keeps it in step with its controller. The content is a stacked widget:
 * the loading page is index 0 and the tab views are index 1. Each changed signal from the
 * controller runs _render, which copies the controller's fields into the widgets. The constructor
 * renders once, then calls start; the tab controller exists only after start, so the tab wiring
 * comes last. Tab clicks go to the controller, and its indexChanged moves the tab bar and the tab
 * views together.
 */
#include "pages/vpn_home_page.h"

#include "pages/vpn_home_page_state.h"
#include "theme/header_views.h"
#include "views/config_tab.h"
#include "views/log_tab.h"
#include "views/message_bar.h"
#include "views/spinner.h"
#include "views/vpn_tab.h"

#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Fixed heights of the header's two rows, so the header is 80 + 64 = 144 px tall and the content
// gets the rest.
constexpr int titleRowHeight = 80;
constexpr int tabAreaHeight = 64;

} // namespace

VpnHomePage::VpnHomePage(WindowFacility *window, QWidget *parent)
    : QWidget(parent)
    , _state(new VpnHomePageState(window, this))
{
    // With no margins or spacing, the header and the content meet edge to edge.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildHeader());
    _content = new QStackedWidget(this);
    // Added first, the loading page is index 0 and is the stack's current widget until _render
    // switches to the tabs.
    _content->addWidget(_buildLoading());
    _content->addWidget(_buildTabs());
    layout->addWidget(_content, 1);
    // Drawn over the content, so it is created last and stays on top.
    _messageBar = new MessageBar(this);

    // Every change re-renders the whole page; _render itself skips setters whose value is already
    // in place.
    connect(_state, &VpnHomePageState::changed, this, &VpnHomePage::_render);
    connect(_state, &VpnHomePageState::messageRaised, _messageBar, &MessageBar::showMessage);
    // The logs tab's copy messages stay for a shorter time of their own.
    connect(_logsTab, &LogsTab::messageRaised, _messageBar, &MessageBar::showMessageFor);
    // Rendering before start makes the widgets match the controller's default fields before any
    // changed signal arrives.
    _render();
    _state->start();

    // The controller makes its tab state when it starts.
    if (TabController *tabs = _state->tabController()) {
        _tabBar->setCurrentIndex(tabs->index(), false);
        _tabViews->setCurrentIndex(tabs->index(), false);
        // The tab bar never moves itself on a click. The controller's setIndex ignores the current
        // index and any index outside 0..2, and only its indexChanged updates the bar and the
        // views.
        connect(_tabBar, &PillTabBar::tabActivated, tabs, &TabController::setIndex);
        connect(tabs, &TabController::indexChanged, this, [this](int index) {
            _tabBar->setCurrentIndex(index);
            _tabViews->setCurrentIndex(index);
        });
    }
}

QWidget *VpnHomePage::_buildHeader()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    auto *header = new QWidget(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleRow = new QWidget(header);
    titleRow->setFixedHeight(titleRowHeight);
    auto *row = new QHBoxLayout(titleRow);
    row->setContentsMargins(16, 0, 8, 0);
    const TextStyle titleStyle = theme.textStyle(TextRole::HeadlineMedium).withColor(theme.primaryText).withWeight(600);
    _title = new BrandTitle(QStringLiteral("Pellar "), QStringLiteral("Grove"), titleStyle, titleRow);
    row->addWidget(_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    _clearButton = new IconButton(PellarIcon::Bin, tr("Clear Config"), titleRow);
    _clearButton->setObjectName(QStringLiteral("clearConfigButton"));
    // The lambda uses _state as its context object, so the connection ends if the controller is
    // destroyed first. The returned task is not awaited.
    connect(_clearButton, &QAbstractButton::clicked, _state, [this] { _state->_clearConfig(); });
    row->addWidget(_clearButton, 0, Qt::AlignVCenter);
    column->addWidget(titleRow);

    auto *tabArea = new QWidget(header);
    tabArea->setFixedHeight(tabAreaHeight);
    auto *area = new QVBoxLayout(tabArea);
    area->setContentsMargins(16, 16, 16, 0);
    _tabBar = new PillTabBar(tabArea);
    _tabBar->addTab(PellarIcon::PadlockGlobe, tr("VPN"));
    _tabBar->addTab(PellarIcon::Document, tr("Logs"));
    _tabBar->addTab(PellarIcon::Gear, tr("Config"));
    area->addWidget(_tabBar);
    column->addWidget(tabArea);
    return header;
}

QWidget *VpnHomePage::_buildLoading()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    // Created without a parent; addWidget on the stack reparents it.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addStretch();
    _spinner = new Spinner(page);
    layout->addWidget(_spinner, 0, Qt::AlignHCenter);
    // Shown only when the service client failed to start, with a retry.
    _failure = new QWidget(page);
    auto *failure = new QVBoxLayout(_failure);
    // Room below for the button's glow, which its container would clip.
    failure->setContentsMargins(0, 24, 0, 40);
    failure->setSpacing(24);
    _loadingText = new QLabel(_failure);
    theme.textStyle(TextRole::BodyMedium).applyTo(_loadingText);
    _loadingText->setAlignment(Qt::AlignCenter);
    _loadingText->setWordWrap(true);
    _loadingText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure->addWidget(_loadingText);
    const QString retry = tr("Try again");
    // Retrying does nothing once the controller is initialized or torn down.
    _retryButton = new GradientButton(retry, [this] { _state->retryInitialization(); }, QIcon(), false, false, _failure);
    _retryButton->setObjectName(QStringLiteral("retryButton"));
    failure->addWidget(_retryButton, 0, Qt::AlignHCenter);
    // Stays hidden until _render finds an initialization error.
    _failure->hide();
    layout->addWidget(_failure);
    layout->addStretch();
    return page;
}

QWidget *VpnHomePage::_buildTabs()
{
    // The pages are added in the tab bar's order: VPN, Logs, Config, at indexes 0, 1 and 2. This
    // matches the three tabs the controller creates.
    _tabViews = new SlidingTabView;
    _vpnTab = new VpnTab({
        .onConnect = [this] { _state->_connect(); },
        .onDisconnect = [this] { _state->_disconnect(); },
        .onUploadConfig = [this] { _state->_uploadConfigFile(); },
    });
    _tabViews->addPage(_vpnTab);
    _tabViews->addPage(_buildLogsTab());
    _tabViews->addPage(_buildConfigTab());
    return _tabViews;
}

// The tabs read the controller themselves.
QWidget *VpnHomePage::_buildLogsTab()
{
    // The logs tab is created here, so the constructor can connect its messageRaised after
    // _buildTabs has run.
    _logsTab = new LogsTab(_state);
    return _logsTab;
}

QWidget *VpnHomePage::_buildConfigTab()
{
    return new ConfigTab(_state);
}

bool VpnHomePage::showsTabs() const
{
    return _content->currentWidget() == _tabViews;
}

void VpnHomePage::_render()
{
    const bool hasConfig = _state->hasConfig();
    // Calls setVisible only when the visibility would change. For example, with the button hidden
    // and hasConfig true, isHidden() equals hasConfig, so the button is shown.
    if (_clearButton->isHidden() == hasConfig)
        _clearButton->setVisible(hasConfig);

    // Once the tabs show, nothing brings the spinner back.
    if (_state->isInitialized() && !showsTabs())
        _content->setCurrentWidget(_tabViews);

    const QString failure = _state->initializationError();
    // An empty error gives empty label text. Any other error is shown on a second line, below the
    // fixed sentence.
    const QString failureText = failure.isEmpty() ? QString() : tr("The VPN service could not be started.\n%1").arg(failure);
    if (_loadingText->text() != failureText)
        _loadingText->setText(failureText);
    // The failure panel is visible exactly when the error is non-empty. An error of "timeout"
    // makes isHidden() true and failure.isEmpty() false; they differ, so the panel is shown.
    if (_failure->isHidden() != failure.isEmpty())
        _failure->setVisible(!failure.isEmpty());

    // The VPN tab gets a full snapshot of the connection fields on every render.
    _vpnTab->setInputs({
        .isConnected = _state->isConnected(),
        .isConnecting = _state->isConnecting(),
        .status = _state->status(),
        .siteName = _state->siteName(),
        .hasConfig = hasConfig,
    });
}

void VpnHomePage::paintEvent(QPaintEvent *)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    QPainter painter(this);
    const QRectF box(rect());
    // Fills the plain background colour first, then the glow layer over it.
    painter.fillRect(box, theme.background);
    painter.fillRect(box, theme.backgroundGlow(box));
}
