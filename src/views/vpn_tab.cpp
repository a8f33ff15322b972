/*
 * Builds the VPN tab's column once (a status card, the connection controls and a getting-started
 * block) and afterwards only updates it from Inputs. setInputs stores inputs that differ and calls
 * _apply, which compares each part with what is shown and touches only what differs. The
 * constructor calls _apply(true) so every part is set on the first pass. Both the with-config and
 * without-config blocks are built up front, and _apply shows exactly one of them. Buttons reach
 * the Actions callbacks through run, which ignores empty ones.
 */
#include "views/vpn_tab.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A word-wrapped label in the given style, used for the status line and the note texts.
QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    style.applyTo(label);
    label->setWordWrap(true);
    return label;
}

// Actions are optional: a tab built without one simply does nothing.
void run(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

StatusBadge::StatusBadge(QWidget *parent)
    : QWidget(parent)
{
    // Fixed at the 80 px square of sizeHint.
    setFixedSize(sizeHint());
}

void StatusBadge::setConnected(bool connected)
{
    // An unchanged state skips the repaint.
    if (connected == _connected)
        return;
    _connected = connected;
    update();
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    if (_connected)
        painter.setBrush(theme.accentGradient(box));
    else
        painter.setBrush(theme.greyGradient(box));
    painter.drawEllipse(box);
    // A 40 px icon centred in the badge; in an 80 px badge it spans 20 to 60.
    const QRectF icon(box.center() - QPointF(20, 20), QSizeF(40, 40));
    paintPellarIcon(&painter, _connected ? PellarIcon::PadlockGlobeFilled : PellarIcon::PadlockGlobe, icon,
                    theme.onAccent);
}

VpnTab::VpnTab(Actions actions, QWidget *parent)
    : QWidget(parent)
    , _actions(std::move(actions))
{
    // A scroll area only so a short window can still reach every control;
    // in a normal window the column fits and sits centred.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so wrapped labels reflow instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area itself takes no focus, so tabbing moves straight to the controls.
    scroll->setFocusPolicy(Qt::NoFocus);

    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // Paired with the closing stretch, this centres the content vertically when there is spare
    // height.
    layout->addStretch(1);
    layout->addWidget(_buildStatusCard());
    layout->addSpacing(40);
    // Both blocks go into the layout; _apply hides the one that does not fit hasConfig.
    _withConfig = _buildConnectionControls();
    layout->addWidget(_withConfig);
    _withoutConfig = _buildGettingStarted();
    layout->addWidget(_withoutConfig);
    layout->addStretch(1);
    scroll->setWidget(column);
    // The window's glow shows through: neither the viewport nor the column
    // (which setWidget() makes opaque) paints a background.
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Forced, because the default Inputs compare equal to _inputs and would otherwise leave the
    // labels, icon and handler unset.
    _apply(true);
}

QWidget *VpnTab::_buildStatusCard()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _badge = new StatusBadge(content);
    layout->addWidget(_badge, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    _statusLabel = textLabel(QString(), theme.textStyle(TextRole::HeadlineMedium).withColor(theme.primaryText).withWeight(600),
                             content);
    _statusLabel->setObjectName(QStringLiteral("statusText"));
    _statusLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(_statusLabel);

    // The gap and the site line come and go together.
    _siteRow = new QWidget(content);
    auto *siteLayout = new QVBoxLayout(_siteRow);
    // The 8 px top margin is the gap, so hiding _siteRow removes both the gap and the line.
    siteLayout->setContentsMargins(0, 8, 0, 0);
    _siteLabel = new GradientText(QString(), theme.textStyle(TextRole::TitleLarge), _siteRow);
    _siteLabel->setObjectName(QStringLiteral("siteText"));
    _siteLabel->setAlignment(Qt::AlignCenter);
    _siteLabel->setWordWrap(true);
    siteLayout->addWidget(_siteLabel);
    layout->addWidget(_siteRow);

    return new GlassCard(content);
}

QWidget *VpnTab::_buildConnectionControls()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Built with no label, action or icon; _apply fills all three from the inputs.
    _connectionButton = new GradientButton(QString(), nullptr, QIcon(), false, false, box);
    _connectionButton->setObjectName(QStringLiteral("connectButton"));
    layout->addWidget(_connectionButton);
    layout->addSpacing(20);
    const QString uploadNew = tr("Upload New Config");
    // Both upload buttons run the same callback.
    _uploadNewButton = new GradientButton(uploadNew, [this] { run(_actions.onUploadConfig); },
                                          pellarIcon(PellarIcon::UploadFile, PellarTheme::darkTheme().onAccent), true,
                                          false, box);
    layout->addWidget(_uploadNewButton);
    return box;
}

QWidget *VpnTab::_buildGettingStarted()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString uploadFirst = tr("Upload Config File");
    _uploadFirstButton = new GradientButton(uploadFirst, [this] { run(_actions.onUploadConfig); },
                                            pellarIcon(PellarIcon::UploadFileFilled, theme.onAccent), false, false, box);
    layout->addWidget(_uploadFirstButton);
    layout->addSpacing(24);

    auto *note = new QWidget;
    auto *noteLayout = new QVBoxLayout(note);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(0);
    noteLayout->addWidget(
        textLabel(tr("Getting Started"), theme.textStyle(TextRole::TitleLarge).withColor(theme.primaryText).withWeight(600), note));
    noteLayout->addSpacing(12);
    noteLayout->addWidget(textLabel(tr("To connect, add a configuration from your Pellar Grove server (see the VPN tab)"),
                                    theme.textStyle(TextRole::BodyMedium).withColor(theme.bodyText), note));
    _gettingStarted = new GlassCard(note, GlassCard::defaultPadding(), theme.subtleSurface);
    layout->addWidget(_gettingStarted);
    return box;
}

void VpnTab::setInputs(const Inputs &inputs)
{
    // The defaulted comparison checks all five fields; equal inputs do nothing.
    if (inputs == _inputs)
        return;
    _inputs = inputs;
    _apply(false);
}

void VpnTab::_apply(bool force)
{
    const Inputs &in = _inputs;
    // Engaged while connected or still connecting, so the button then offers Disconnect.
    const bool engaged = in.isConnected || in.isConnecting;

    _badge->setConnected(in.isConnected);
    if (force || _statusLabel->text() != in.status)
        _statusLabel->setText(in.status);
    _siteLabel->setText(in.siteName);
    // Updates only when the visibility disagrees with the name. A hidden row with a name "X" gives
    // true != false, so the row is shown.
    if (force || _siteRow->isHidden() != in.siteName.isEmpty())
        _siteRow->setVisible(!in.siteName.isEmpty());

    // A hidden with-config block while hasConfig is true, or a shown one while it is false, means
    // the blocks must swap.
    if (force || _withConfig->isHidden() == in.hasConfig) {
        _withConfig->setVisible(in.hasConfig);
        _withoutConfig->setVisible(!in.hasConfig);
    }

    _connectionButton->setLabel(engaged ? tr("Disconnect") : tr("Connect"));
    _connectionButton->setLoading(in.isConnecting);
    // No icon while connecting, when the button shows loading instead; otherwise Stop when engaged
    // and Play when idle.
    std::optional<PellarIcon> icon;
    if (!in.isConnecting)
        icon = engaged ? PellarIcon::Stop : PellarIcon::Play;
    // Comparing the optional icon skips building and setting an icon that did not change.
    if (force || icon != _connectionIcon) {
        _connectionIcon = icon;
        _connectionButton->setButtonIcon(icon ? pellarIcon(*icon, PellarTheme::darkTheme().onAccent) : QIcon());
    }
    // A change under way leaves the button inert, which also takes its glow.
    if (in.isConnecting)
        _connectionButton->setOnPressed(nullptr);
    else if (engaged)
        _connectionButton->setOnPressed([this] { run(_actions.onDisconnect); });
    else
        _connectionButton->setOnPressed([this] { run(_actions.onConnect); });
}
