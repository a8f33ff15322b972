/*
 * Draws header widgets: a two-part title whose second part is painted with a gradient, round icon
 * buttons, a pill-shaped tab strip whose highlight slides between tabs, and a view that slides
 * whole pages sideways. PillTabBar and SlidingTabView each own an animation that moves a
 * fractional position toward the chosen index; every frame repaints or relays out from that
 * position. Clicks, arrow keys and assistive toggles on a tab only emit tabActivated. The index,
 * and which tab is checked, change when the owner calls setCurrentIndex. Hover, press and
 * keyboard-focus highlights are translucent fills of the dark theme's on-accent color.
 */
#include "theme/header_views.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Flutter-like tab motion: quick to leave, gentle to arrive.
constexpr int slideMs = 300;
const QEasingCurve slideCurve(QEasingCurve::OutCubic);

// Blends each channel linearly, alpha included: t of 0 gives from, 1 gives to and 0.5 the
// midpoint.
QColor mix(const QColor &from, const QColor &to, qreal t)
{
    auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// Keeps the on-accent color and replaces only its alpha.
QColor whiteAt(qreal opacity)
{
    QColor white = PellarTheme::darkTheme().onAccent;
    white.setAlphaF(static_cast<float>(opacity));
    return white;
}

// Only focus from Tab, Backtab or a shortcut draws a focus highlight; other focus reasons do not.
bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

bool isActivationKey(const QKeyEvent *event)
{
    // Held-down repeats are ignored, so one press of Return or Enter clicks once.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat();
}

} // namespace

// --------------------------------------------------------------- BrandTitle

BrandTitle::BrandTitle(const QString &plain, const QString &gradient, const TextStyle &style, QWidget *parent)
    : QWidget(parent)
    , _plain(plain)
    , _gradient(gradient)
    , _style(style)
{
    setFont(style.font());
    // A fixed policy makes layouts use sizeHint exactly.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(plain + gradient);
}

QRectF BrandTitle::plainRect() const
{
    const QFontMetricsF metrics(_style.font());
    // The advance keeps the plain part's trailing space, so the run reads as one.
    return QRectF(0, (height() - metrics.height()) / 2, metrics.horizontalAdvance(_plain), metrics.height());
}

QRectF BrandTitle::gradientRect() const
{
    // Starts where the plain part's advance ends, with the same top and height, so both parts
    // share a baseline.
    const QFontMetricsF metrics(_style.font());
    const QRectF plain = plainRect();
    return QRectF(plain.right(), plain.top(), metrics.horizontalAdvance(_gradient), metrics.height());
}

QSize BrandTitle::sizeHint() const
{
    const QFontMetricsF metrics(_style.font());
    // The two advances are added and then rounded up, so no pixel of the last glyph is cut off.
    return QSize(qCeil(metrics.horizontalAdvance(_plain) + metrics.horizontalAdvance(_gradient)), qCeil(metrics.height()));
}

void BrandTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(_style.font());
    painter.setPen(_style.color);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(plainRect(), flags, _plain);
    // The gradient part uses the same flags and style as the plain part, with only the fill
    // differing.
    GradientText::paint(&painter, gradientRect(), flags, _gradient, _style);
}

// --------------------------------------------------------------- IconButton

IconButton::IconButton(PellarIcon icon, const QString &name, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(icon)
{
    setToolTip(name);
    setAccessibleName(name);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
}

bool IconButton::hitButton(const QPoint &pos) const
{
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    // Only presses inside the circle whose diameter is the width count, so the unpainted corners
    // ignore clicks. Example: on a 40 px button a corner press lies about 28 px from the centre,
    // beyond 20.
    return std::hypot(offset.x(), offset.y()) <= width() / 2.0;
}

void IconButton::paintEvent(QPaintEvent *)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Highlights add up: hover 0.08, keyboard focus 0.12 and pressed 0.10. A hovered, focused,
    // pressed button is filled at 0.30.
    qreal highlight = 0;
    if (_hovered)
        highlight += 0.08;
    if (_keyboardFocus)
        highlight += 0.12;
    if (isDown())
        highlight += 0.10;
    if (highlight > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(highlight));
        painter.drawEllipse(QRectF(rect()));
    }
    // The 24 px icon is centred in the button whatever its size.
    const QRectF icon(QRectF(rect()).center() - QPointF(12, 12), QSizeF(24, 24));
    paintPellarIcon(&painter, _icon, icon, theme.onAccent);
}

void IconButton::keyPressEvent(QKeyEvent *event)
{
    if (isActivationKey(event)) {
        click();
        return;
    }
    // Other keys, Space included, keep QAbstractButton's own handling.
    QAbstractButton::keyPressEvent(event);
}

void IconButton::focusInEvent(QFocusEvent *event)
{
    _keyboardFocus = isKeyboardReason(event->reason());
    update();
    QAbstractButton::focusInEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent *event)
{
    _keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void IconButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ------------------------------------------------------------------ PillTab

class PillTab : public QAbstractButton
{
public:
    PillTab(PillTabBar *bar, int index, PellarIcon icon, const QString &label)
        : QAbstractButton(bar)
        , _bar(bar)
        , _index(index)
        , _icon(icon)
    {
        setText(label);
        setAccessibleName(label);
        // Checkable so assistive tools hear which tab is selected; the bar
        // alone sets the check, a click only asks for it.
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // Expanding, together with the stretch set in addTab, makes the tabs share the strip's
        // width.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFont(labelStyle().font());
    }

    static TextStyle labelStyle()
    {
        return PellarTheme::darkTheme().textStyle(TextRole::BodySmall).withWeight(500);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The label's width plus 16 px on each side. The height is the 18 px icon, the 2 px gap
        // and one text line.
        return {metrics.horizontalAdvance(text()) + 2 * 16, iconSide + gap + metrics.height()};
    }
    // The minimum equals the hint, so the layout never squeezes a tab below its label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // A click leaves the check unchanged. clicked is still emitted, and the bar turns it into
    // tabActivated.
    void nextCheckState() override {}

    // Assistive tools toggle the button rather than click it: take that as
    // a request for this tab and leave the check itself to the bar.
    void checkStateSet() override
    {
        // Also runs when the bar checks tabs, but then the state already matches and nothing
        // happens. A toggle on the unselected tab is undone and becomes an activation request. A
        // toggle that unchecks the selected tab is simply undone. The setChecked call here
        // re-enters once and returns at the match.
        const bool selected = _bar->currentIndex() == _index;
        if (isChecked() == selected)
            return;
        setChecked(selected);
        if (!selected)
            emit _bar->tabActivated(_index);
    }

    void paintEvent(QPaintEvent *) override
    {
        const PellarTheme &theme = PellarTheme::darkTheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_keyboardFocus) {
            // The focus pill is inset 2 px and rounded into full half-circle ends.
            const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
            QPainterPath pill;
            pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
            painter.fillPath(pill, whiteAt(0.12));
        }
        // The color fades from secondary text to on-accent as the sliding pill passes over the
        // tab.
        const QColor color = mix(theme.secondaryText, theme.onAccent, _bar->selectedness(_index));
        const QFontMetricsF metrics(font());
        const qreal contentHeight = iconSide + gap + metrics.height();
        // The icon and label are stacked as one block and centred vertically.
        const qreal top = (height() - contentHeight) / 2;
        paintPellarIcon(&painter, _icon, QRectF(width() / 2.0 - iconSide / 2.0, top, iconSide, iconSide), color);
        painter.setPen(color);
        painter.drawText(QRectF(16, top + iconSide + gap, width() - 32, metrics.height()),
                         Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Left:
            _bar->stepFrom(_index, -1);
            return;
        case Qt::Key_Right:
            _bar->stepFrom(_index, 1);
            return;
        case Qt::Key_Home:
            // Home and End are written as steps from this tab. Because stepFrom ignores a zero
            // step, Home on the first tab does nothing.
            _bar->stepFrom(_index, -_index);
            return;
        case Qt::Key_End:
            // Reaches the last tab.
            _bar->stepFrom(_index, _bar->count() - 1 - _index);
            return;
        default:
            break;
        }
        if (isActivationKey(event)) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        _keyboardFocus = isKeyboardReason(event->reason());
        update();
        QAbstractButton::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        _keyboardFocus = false;
        update();
        QAbstractButton::focusOutEvent(event);
    }

private:
    static constexpr int iconSide = 18;
    static constexpr int gap = 2;

    PillTabBar *_bar;
    int _index;
    PellarIcon _icon;
    bool _keyboardFocus = false;
};

// --------------------------------------------------------------- PillTabBar

PillTabBar::PillTabBar(QWidget *parent)
    : QWidget(parent)
    , _animation(new QVariantAnimation(this))
{
    auto *layout = new QHBoxLayout(this);
    // The tabs sit inside the strip's 1 px border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _animation->setDuration(slideMs);
    _animation->setEasingCurve(slideCurve);
    // Label colors depend on the position, so every frame repaints each tab as well as the strip.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _position = value.toReal();
        update();
        for (PillTab *tab : std::as_const(_tabs))
            tab->update();
    });
}

void PillTabBar::addTab(PellarIcon icon, const QString &label)
{
    // count() before the append is the slot the tab takes in _tabs and in the layout.
    auto *tab = new PillTab(this, count(), icon, label);
    const int index = count();
    _tabs.append(tab);
    layout()->addWidget(tab);
    // Equal stretch factors share the spare width evenly.
    static_cast<QHBoxLayout *>(layout())->setStretch(index, 1);
    // The tab that matches the current index starts checked.
    tab->setChecked(index == _index);
    connect(tab, &QAbstractButton::clicked, this, [this, index] { emit tabActivated(index); });
    updateGeometry();
}

QAbstractButton *PillTabBar::tabButton(int index) const
{
    // An index out of range gives nullptr.
    return _tabs.value(index);
}

void PillTabBar::setCurrentIndex(int index, bool animate)
{
    // Out-of-range indexes are ignored, and so is re-selecting the current tab at rest. While a
    // slide runs, re-selecting still restarts the slide or snaps it into place.
    if (index < 0 || index >= count() || (index == _index && _animation->state() != QAbstractAnimation::Running))
        return;
    _index = index;
    for (int i = 0; i < count(); ++i)
        _tabs[i]->setChecked(i == index);
    _animation->stop();
    // The slide starts from the current, possibly fractional, position, so a change mid-slide
    // turns smoothly. When not animating or not visible, the position jumps and everything
    // repaints once.
    if (animate && isVisible()) {
        _animation->setStartValue(_position);
        _animation->setEndValue(qreal(index));
        _animation->start();
    } else {
        _position = index;
        update();
        for (PillTab *tab : std::as_const(_tabs))
            tab->update();
    }
}

qreal PillTabBar::selectedness(int index) const
{
    // Example: at position 1.25, tab 1 gets 0.75, tab 2 gets 0.25 and tab 0 gets 0, clamped from
    // -0.25.
    return qMax<qreal>(0, 1 - std::abs(_position - index));
}

void PillTabBar::stepFrom(int index, int step)
{
    // An out-of-range target or a zero step does nothing.
    const int target = index + step;
    if (target < 0 || target >= count() || step == 0)
        return;
    // Tab focus reason makes the target draw its keyboard highlight. The index itself changes only
    // if the owner answers tabActivated.
    _tabs[target]->setFocus(Qt::TabFocusReason);
    emit tabActivated(target);
}

QRectF PillTabBar::_tabArea(qreal position) const
{
    // With no tabs, the area is the inside of the 1 px border.
    if (count() == 0)
        return QRectF(rect()).adjusted(1, 1, -1, -1);
    // Between two tabs while sliding, exactly on one at rest.
    const int lower = qBound(0, static_cast<int>(std::floor(position)), count() - 1);
    // At the last tab, upper equals lower, so the interpolation stays on that tab.
    const int upper = qMin(lower + 1, count() - 1);
    const qreal t = qBound<qreal>(0, position - lower, 1);
    const QRectF from(_tabs[lower]->geometry());
    const QRectF to(_tabs[upper]->geometry());
    return QRectF(from.topLeft() + (to.topLeft() - from.topLeft()) * t,
                  from.size() + (to.size() - from.size()) * t);
}

QRectF PillTabBar::pillRect() const
{
    return _tabArea(_position);
}

QSize PillTabBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), 48};
}

void PillTabBar::paintEvent(QPaintEvent *)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset keeps the 1 px border crisp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.hairline, 1));
    painter.setBrush(theme.surface);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    if (count() > 0) {
        const QRectF pill = pillRect();
        QPainterPath path;
        path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        // The accent gradient spans the pill's own rectangle. The tabs, as child widgets, paint
        // their icons and labels over it.
        painter.fillPath(path, theme.accentGradient(pill));
    }
}

// ----------------------------------------------------------- SlidingTabView

SlidingTabView::SlidingTabView(QWidget *parent)
    : QWidget(parent)
    , _animation(new QVariantAnimation(this))
{
    _animation->setDuration(slideMs);
    _animation->setEasingCurve(slideCurve);
    // Every frame of the slide moves the pages.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _position = value.toReal();
        _layoutPages();
    });
    // Once the slide ends, isSliding is false, so this last layout hides every page except the
    // current one.
    connect(_animation, &QVariantAnimation::finished, this, &SlidingTabView::_layoutPages);
}

void SlidingTabView::addPage(QWidget *page)
{
    page->setParent(this);
    _pages.append(page);
    _layoutPages();
}

void SlidingTabView::replacePage(int index, QWidget *page)
{
    if (index < 0 || index >= count())
        return;
    // The old page is deleted at once. The new page takes its slot, and the layout below positions
    // it.
    delete _pages[index];
    page->setParent(this);
    _pages[index] = page;
    _layoutPages();
}

bool SlidingTabView::isSliding() const
{
    return _animation->state() == QAbstractAnimation::Running;
}

void SlidingTabView::setCurrentIndex(int index, bool animate)
{
    // The same rules as PillTabBar::setCurrentIndex.
    if (index < 0 || index >= count() || (index == _index && !isSliding()))
        return;
    _index = index;
    _animation->stop();
    if (animate && isVisible()) {
        _animation->setStartValue(_position);
        _animation->setEndValue(qreal(index));
        _animation->start();
    } else {
        _position = index;
        _layoutPages();
    }
}

void SlidingTabView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutPages();
}

void SlidingTabView::_layoutPages()
{
    const bool sliding = isSliding();
    for (int i = 0; i < count(); ++i) {
        QWidget *page = _pages[i];
        // Each page sits one view width per index away from the position. Example: at position 0.5
        // and width 400, page 0 is at -200 and page 1 at 200.
        const int left = qRound((i - _position) * width());
        // While sliding, every page that overlaps the view is shown. At rest, only the current
        // index's page is shown.
        const bool onScreen = sliding ? (left < width() && left + width() > 0) : i == _index;
        if (onScreen)
            page->setGeometry(left, 0, width(), height());
        // Visibility is changed only when it differs. Pages that are off screen keep their last
        // geometry.
        if (page->isHidden() == onScreen)
            page->setVisible(onScreen);
    }
}
