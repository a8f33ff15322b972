#include "pages/vpn_home_page.h"

#include "pages/vpn_home_page_state.h"
#include "views/message_bar.h"
#include "views/spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

VpnHomePage::VpnHomePage(WindowFacility *window, QWidget *parent)
    : QWidget(parent)
    , _state(new VpnHomePageState(window, this))
    , _stack(new QStackedWidget(this))
    , _messageBar(new MessageBar(this))
{
    _stack->addWidget(_buildLoading());
    _stack->addWidget(_buildConnection());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_stack, 1);
    layout->addWidget(_messageBar);

    connect(_state, &VpnHomePageState::changed, this, &VpnHomePage::_render);
    connect(_state, &VpnHomePageState::messageRaised, _messageBar, &MessageBar::showMessage);
    _render();
    _state->start();
}

QWidget *VpnHomePage::_buildLoading()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(new Spinner(page), 0, Qt::AlignHCenter);
    _loadingText = new QLabel(page);
    _loadingText->setAlignment(Qt::AlignCenter);
    _loadingText->setWordWrap(true);
    _loadingText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_loadingText);
    _retryButton = new QPushButton(tr("Try again"), page);
    connect(_retryButton, &QPushButton::clicked, _state, &VpnHomePageState::retryInitialization);
    layout->addWidget(_retryButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

QWidget *VpnHomePage::_buildConnection()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    _statusText = new QLabel(page);
    _statusText->setObjectName(QStringLiteral("statusText"));
    _statusText->setAlignment(Qt::AlignCenter);
    QFont big = _statusText->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    _statusText->setFont(big);
    layout->addWidget(_statusText);
    _siteText = new QLabel(page);
    _siteText->setObjectName(QStringLiteral("siteText"));
    _siteText->setAlignment(Qt::AlignCenter);
    layout->addWidget(_siteText);
    _connectButton = new QPushButton(page);
    _connectButton->setObjectName(QStringLiteral("connectButton"));
    _connectButton->setMinimumWidth(160);
    connect(_connectButton, &QPushButton::clicked, this, [this] {
        if (_state->isConnected())
            _state->_disconnect();
        else
            _state->_connect();
    });
    layout->addSpacing(16);
    layout->addWidget(_connectButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

void VpnHomePage::_render()
{
    _stack->setCurrentIndex(_state->isInitialized() ? 1 : 0);

    const QString failure = _state->initializationError();
    _loadingText->setText(failure.isEmpty() ? tr("Starting the VPN service...")
                                            : tr("The VPN service could not be started.\n%1").arg(failure));
    _retryButton->setVisible(!failure.isEmpty());

    _statusText->setText(_state->status());
    _siteText->setText(_state->siteName());
    _siteText->setVisible(!_state->siteName().isEmpty());
    _connectButton->setText(_state->isConnected() ? tr("Disconnect") : tr("Connect"));
    _connectButton->setEnabled(!_state->isConnecting());
}
