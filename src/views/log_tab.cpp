#include "views/log_tab.h"

#include "pages/vpn_home_page_state.h"
#include "theme/pellar_theme.h"
#include "views/empty_state.h"
#include "views/log_list_view.h"

#include <QClipboard>
#include <QShowEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

LogsTab::LogsTab(QWidget *parent)
    : QWidget(parent)
    , _count(new QLabel(this))
    , _content(new QStackedWidget(this))
    , _empty(new EmptyState(PellarIcon::Terminal, QStringLiteral("No Logs Available"),
                            QStringLiteral("Tap \"Refresh\" to load the latest logs\nfrom your VPN service"), _content))
    , _list(new LogListView(_content))
{
    const PellarTheme &theme = PellarTheme::darkTheme();

    auto *refresh = new GradientButton(QStringLiteral("Refresh"), [this] { emit refreshRequested(); },
                                       pellarIcon(PellarIcon::Refresh, theme.onAccent), true, false, this);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    auto *copy = new GradientButton(QStringLiteral("Copy"), [this] { _copyAllLogs(); },
                                    pellarIcon(PellarIcon::Copy, theme.onAccent), true, false, this);
    copy->setObjectName(QStringLiteral("copyButton"));
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    buttons->addWidget(refresh);
    buttons->addWidget(copy);
    buttons->addStretch(1);

    _count->setObjectName(QStringLiteral("lineCount"));
    theme.textStyle(TextRole::BodySmall).withColor(theme.secondaryText).applyTo(_count);
    _count->setText(QStringLiteral("0 lines"));

    _content->addWidget(_empty);
    _content->addWidget(_list);
    auto *card = new GlassCard(_content, QMargins(), theme.dimmedSurface, this);
    // The rows run edge to edge, so they follow the card's rounded corners
    // inside its 1 px border.
    _list->setCornerRadius(PellarTheme::cardRadius - 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addSpacing(8);
    layout->addWidget(_count, 0, Qt::AlignLeft);
    layout->addSpacing(16);
    layout->addWidget(card, 1);
}

LogsTab::LogsTab(VpnHomePageState *state, QWidget *parent)
    : LogsTab(parent)
{
    connect(this, &LogsTab::refreshRequested, state, [state] { state->_getLogs(); });
    connect(state, &VpnHomePageState::changed, this, [this, state] { setLogs(state->logs()); });
    setLogs(state->logs());
}

void LogsTab::setLogs(const QStringList &logs)
{
    // The controller hands over the same list on every change of any field;
    // a new list is taken as it is, since comparing it line by line would
    // cost more than showing it.
    if (logs.isSharedWith(_list->lines()))
        return;
    _count->setText(QString::number(logs.size()) + QStringLiteral(" lines"));
    _list->setLines(logs);
    _content->setCurrentWidget(logs.isEmpty() ? static_cast<QWidget *>(_empty) : _list);
}

const QStringList &LogsTab::logs() const
{
    return _list->lines();
}

void LogsTab::_copyAllLogs()
{
    const QStringList &lines = logs();
    if (lines.isEmpty()) {
        emit messageRaised(QStringLiteral("No logs to copy"), messageDuration);
        return;
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    emit messageRaised(QStringLiteral("Copied ") + QString::number(lines.size()) + QStringLiteral(" log lines to clipboard"),
                       messageDuration);
}

// Coming back to the tab opens the list at its top; the window merely being
// hidden to the tray and shown again keeps the place.
void LogsTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && !window()->isHidden())
        _openAtTop = true;
}

void LogsTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_openAtTop && !event->spontaneous())
        _list->scrollToTop();
    _openAtTop = false;
}
