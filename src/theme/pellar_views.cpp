// The decorative views: GlassCard, GradientButton, GradientText.
#include "theme/pellar_theme.h"

#include "theme/soft_shadow.h"
#include "views/spinner.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

// ---------------------------------------------------------------- GlassCard

GlassCard::GlassCard(QWidget *child, QWidget *parent)
    : GlassCard(child, defaultPadding(), PellarTheme::darkTheme().surface, parent)
{
}

// This delegates with the theme's surface as the fill, so only the padding differs from the
// default.
GlassCard::GlassCard(QWidget *child, const QMargins &padding, QWidget *parent)
    : GlassCard(child, padding, PellarTheme::darkTheme().surface, parent)
{
}

// The layout is created before setPadding and setChild, because both call layout() on it.
GlassCard::GlassCard(QWidget *child, const QMargins &padding, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , _padding(padding)
    , _color(color)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    // The shadow uses the card shadow colour, drops 25 px, blurs 50 px and shrinks 12 px with the
    // card's corner radius. It is a sibling under the card's parent and tracks the card's
    // geometry.
    _shadow = new SoftShadow(this, {theme.cardShadow, QPointF(0, 25), 50, -12, PellarTheme::cardRadius});
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    setPadding(padding);
    setChild(child);
}

GlassCard::~GlassCard() = default;

QMargins GlassCard::defaultPadding()
{
    // Each side gets 24 px, so the layout margins become 25 once the border is added.
    const int side = PellarTheme::cardPadding;
    return {side, side, side, side};
}

void GlassCard::setChild(QWidget *child)
{
    // Setting the current child again is a no-op; without this check it would be deleted and then
    // re-added.
    if (child == _child)
        return;
    // If the old child was destroyed elsewhere, the QPointer is already null, and deleting null
    // does nothing.
    delete _child.data();
    _child = child;
    // A null child leaves the card empty, with the padding still applied.
    if (_child)
        layout()->addWidget(_child);
}

void GlassCard::setPadding(const QMargins &padding)
{
    // The stored padding excludes the border; 24 on each side becomes layout margins of 25.
    _padding = padding;
    // The border sits inside the box, so the content starts past it.
    layout()->setContentsMargins(padding + QMargins(1, 1, 1, 1));
}

void GlassCard::setColor(const QColor &color)
{
    // An unchanged colour skips the repaint.
    if (color == _color)
        return;
    _color = color;
    update();
}

void GlassCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px pen on whole pixels inside the widget. The radius shrinks
    // by the same 0.5, so the stroke's outer edge follows a 24 px corner.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(PellarTheme::darkTheme().hairline, 1));
    painter.setBrush(_color);
    painter.drawRoundedRect(box, PellarTheme::cardRadius - 0.5, PellarTheme::cardRadius - 0.5);
}

// ----------------------------------------------------------- GradientButton

namespace {

// Content row metrics: the leading item is a 20 px square set 8 px before the label, with 24 px of
// padding at the sides and 16 px above and below.
constexpr int iconSide = 20;
constexpr int iconGap = 8;
constexpr int padX = 24;
constexpr int padY = 16;
constexpr qreal spinnerStroke = 2;

// This is the LabelLarge role recoloured to onAccent at weight 500; it becomes the button's widget
// font.
TextStyle buttonLabelStyle()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    return theme.textStyle(TextRole::LabelLarge).withColor(theme.onAccent).withWeight(500);
}

// The same rounded shape serves painting, clipping and hit testing, so presses on the cut-off
// corners miss the button.
QPainterPath bodyPath(const QRectF &box)
{
    QPainterPath path;
    path.addRoundedRect(box, PellarTheme::buttonRadius, PellarTheme::buttonRadius);
    return path;
}

// A translucent onAccent wash for state overlays; for example, opacity 0.08 is the hover tint.
QColor overlay(qreal opacity)
{
    QColor white = PellarTheme::darkTheme().onAccent;
    white.setAlphaF(static_cast<float>(opacity));
    return white;
}

} // namespace

GradientButton::GradientButton(const QString &label, Action onPressed, const QIcon &icon, bool isSecondary,
                               bool isLoading, QWidget *parent)
    : QAbstractButton(parent)
    , _onPressed(std::move(onPressed))
    , _isSecondary(isSecondary)
    , _isLoading(isLoading)
    , _rippleAnimation(new QVariantAnimation(this))
    , _spinAnimation(new QVariantAnimation(this))
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    // The glow uses the accent glow colour, drops 20 px, blurs 25 px and shrinks 5 px. _refresh
    // switches it on only when hasGlow holds.
    _glow = new SoftShadow(this, {theme.accentGlow, QPointF(0, 20), 25, -5, PellarTheme::buttonRadius});
    setText(label);
    setIcon(icon);
    setIconSize(QSize(iconSide, iconSide));
    setFont(buttonLabelStyle().font());
    // TabFocus means a mouse press never moves focus to the button; only keyboard navigation does.
    setFocusPolicy(Qt::TabFocus);
    // The fixed vertical policy keeps the height at sizeHint's value in any layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);

    // The ripple grows from 0 to 1 over 450 ms, fast at first. When it finishes, _ripple returns
    // to 0 so paintEvent skips it.
    _rippleAnimation->setStartValue(0.0);
    _rippleAnimation->setEndValue(1.0);
    _rippleAnimation->setDuration(450);
    _rippleAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_rippleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _ripple = value.toReal();
        update();
    });
    connect(_rippleAnimation, &QVariantAnimation::finished, this, [this] {
        _ripple = 0;
        update();
    });

    // A loop count of −1 repeats forever; each 1333 ms lap sweeps the spinner phase from 0 to 1.
    _spinAnimation->setStartValue(0.0);
    _spinAnimation->setEndValue(1.0);
    _spinAnimation->setDuration(1333);
    _spinAnimation->setLoopCount(-1);
    connect(_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _spinPhase = value.toReal();
        update();
    });

    // Pointer releases and click() from Enter both arrive here. _refresh disables a button without
    // an action, so an inert button emits no clicks.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the action may hand this button a new one while it runs.
        if (Action action = _onPressed)
            action();
    });
    // This applies the initial enabled state, cursor, glow and spinner from the constructor's
    // arguments.
    _refresh();
}

GradientButton::~GradientButton() = default;

void GradientButton::setLabel(const QString &label)
{
    // The label drives the width hint, so a real change calls updateGeometry.
    if (label == text())
        return;
    setText(label);
    updateGeometry();
}

void GradientButton::setOnPressed(Action onPressed)
{
    // Only switching between having and not having an action changes the enabled state, cursor and
    // glow; swapping one action for another skips _refresh.
    const bool had = hasAction();
    _onPressed = std::move(onPressed);
    if (had != hasAction())
        _refresh();
}

void GradientButton::setButtonIcon(const QIcon &icon)
{
    // An icon adds 20 + 8 px to the row, so adding or removing one changes the size hint.
    setIcon(icon);
    updateGeometry();
}

void GradientButton::setSecondary(bool secondary)
{
    if (secondary == _isSecondary)
        return;
    _isSecondary = secondary;
    _refresh();
}

void GradientButton::setLoading(bool loading)
{
    if (loading == _isLoading)
        return;
    // Loading swaps the icon for a spinner with no gap, which changes the row width and therefore
    // the size hint.
    _isLoading = loading;
    updateGeometry();
    _refresh();
}

bool GradientButton::hasGlow() const
{
    // A secondary button never glows; a primary one glows only while it has an action.
    return !_isSecondary && hasAction();
}

void GradientButton::_refresh()
{
    // Without an action the button ignores pointer and keys alike.
    setEnabled(hasAction());
    // The pointing hand appears only when a click would do something.
    setCursor(hasAction() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _glow->setEnabledShadow(hasGlow());
    // The spinner runs only while the button is loading and visible. hideEvent stops it, and
    // showEvent calls _refresh to start it again.
    if (_isLoading && isVisible()) {
        // Skipping start while running keeps the phase from snapping back to 0 on every refresh.
        if (_spinAnimation->state() != QAbstractAnimation::Running)
            _spinAnimation->start();
    } else {
        _spinAnimation->stop();
    }
    update();
}

void GradientButton::_layoutContent(QRectF *leading, QRectF *label) const
{
    const QFontMetricsF metrics(font());
    // A spinner counts as the leading item even without an icon.
    const bool hasLeading = _isLoading || !icon().isNull();
    const qreal leadingWidth = hasLeading ? iconSide : 0;
    // The spinner runs straight into the label; an icon keeps its gap.
    const qreal gap = (!_isLoading && hasLeading) ? iconGap : 0;
    // Worked example: a 200 px wide button with an icon and a 100 px label gives rowWidth 20 + 8 +
    // 100 = 128. The inner centre is at 100, so left = 36; the icon spans 36–56 and the label
    // 64–164.
    const qreal labelWidth = metrics.horizontalAdvance(text());
    const qreal rowWidth = leadingWidth + gap + labelWidth;
    // The row is centred in the padded inner box; a row wider than that box reaches into the
    // padding.
    const QRectF inner = QRectF(rect()).adjusted(padX, padY, -padX, -padY);
    const qreal left = inner.center().x() - rowWidth / 2;
    const qreal middle = inner.center().y();
    *leading = hasLeading ? QRectF(left, middle - iconSide / 2.0, iconSide, iconSide) : QRectF();
    *label = QRectF(left + leadingWidth + gap, middle - metrics.height() / 2, labelWidth, metrics.height());
}

// The layout is recomputed on each call from the current size, font, text and icon; nothing is
// cached.
QRectF GradientButton::leadingRect() const
{
    QRectF leading, label;
    _layoutContent(&leading, &label);
    return leading;
}

QRectF GradientButton::labelRect() const
{
    QRectF leading, label;
    _layoutContent(&leading, &label);
    return label;
}

QSize GradientButton::sizeHint() const
{
    // This is the same row arithmetic as _layoutContent. A 100 px label with an icon gives a width
    // of 128 + 48 = 176, and a height of max(20, font height) + 32.
    const QFontMetricsF metrics(font());
    const bool hasLeading = _isLoading || !icon().isNull();
    const qreal row = (hasLeading ? iconSide : 0) + ((!_isLoading && hasLeading) ? iconGap : 0)
        + metrics.horizontalAdvance(text());
    return QSize(qCeil(row) + 2 * padX, qCeil(qMax<qreal>(iconSide, metrics.height())) + 2 * padY);
}

QSize GradientButton::minimumSizeHint() const
{
    // The minimum width is only the side padding, 48 px, so layouts may squeeze the label; the
    // height stays at the hint's.
    return QSize(2 * padX, sizeHint().height());
}

bool GradientButton::hitButton(const QPoint &pos) const
{
    // Presses outside the rounded corners fall outside the button.
    return bodyPath(QRectF(rect())).contains(pos);
}

void GradientButton::paintEvent(QPaintEvent *)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QPainterPath body = bodyPath(box);

    // A secondary button fills with the grey gradient, then strokes a hairline on a half-pixel
    // inset path; a primary button gets only the accent gradient.
    if (_isSecondary) {
        painter.fillPath(body, theme.greyGradient(box));
        painter.setPen(QPen(theme.hairline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(bodyPath(box.adjusted(0.5, 0.5, -0.5, -0.5)));
    } else {
        painter.fillPath(body, theme.accentGradient(box));
    }

    // The overlays stack: a hovered, keyboard-focused, pressed button layers 0.08, 0.12 and 0.10
    // washes. An inert button shows none of them.
    if (hasAction()) {
        painter.save();
        // Clipping keeps the ripple circle inside the rounded body.
        painter.setClipPath(body);
        if (_hovered)
            painter.fillPath(body, overlay(0.08));
        if (_keyboardFocus)
            painter.fillPath(body, overlay(0.12));
        if (isDown())
            painter.fillPath(body, overlay(0.10));
        if (_ripple > 0) {
            // The radius grows up to the box's diagonal, so a circle started at any point inside
            // covers the whole button at _ripple = 1, while its alpha fades from 0.16 to 0.
            const qreal reach = std::hypot(box.width(), box.height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(overlay(0.16 * (1 - _ripple)));
            painter.drawEllipse(_rippleCentre, reach * _ripple, reach * _ripple);
        }
        painter.restore();
    }

    QRectF leading, label;
    _layoutContent(&leading, &label);
    // The spinner takes the leading slot while loading; an empty leading rect means neither a
    // spinner nor an icon.
    if (_isLoading)
        Spinner::paintArc(&painter, leading, theme.onAccent, spinnerStroke, _spinPhase);
    else if (!leading.isNull())
        icon().paint(&painter, leading.toAlignedRect(), Qt::AlignCenter, QIcon::Normal);
    painter.setPen(theme.onAccent);
    painter.setFont(font());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void GradientButton::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter clicks once per physical press, because auto-repeats are ignored. Other
    // keys, and every key when there is no action, go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && hasAction() && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GradientButton::mousePressEvent(QMouseEvent *event)
{
    // Only presses inside the body start a ripple. Stopping first restarts it from 0 at the new
    // point.
    if (hasAction() && hitButton(event->position().toPoint())) {
        _rippleCentre = event->position();
        _rippleAnimation->stop();
        _rippleAnimation->start();
    }
    QAbstractButton::mousePressEvent(event);
}

void GradientButton::focusInEvent(QFocusEvent *event)
{
    // The focus highlight marks keyboard focus only, not the focus a click leaves.
    _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void GradientButton::focusOutEvent(QFocusEvent *event)
{
    // Any focus loss clears the keyboard focus highlight.
    _keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void GradientButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GradientButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GradientButton::showEvent(QShowEvent *event)
{
    // The base class runs first; _refresh then restarts the spinner if the button is loading,
    // since it was stopped while hidden.
    QAbstractButton::showEvent(event);
    _refresh();
}

void GradientButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // No spinner ticks while hidden; showEvent resumes them.
    _spinAnimation->stop();
}

// ------------------------------------------------------------- GradientText

GradientText::GradientText(const QString &text, const TextStyle &style, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _style(style)
{
    // The widget font follows the style, but measuring and painting read _style.font() directly.
    setFont(style.font());
    // A translucent background means only the gradient glyphs are painted.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The text exists only as paint, so the accessible name carries it.
    setAccessibleName(text);
}

void GradientText::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    setAccessibleName(text);
    // The size hint depends on the text, so layouts must be told.
    updateGeometry();
    update();
}

void GradientText::setTextStyle(const TextStyle &style)
{
    if (style == _style)
        return;
    _style = style;
    setFont(style.font());
    updateGeometry();
    update();
}

void GradientText::setAlignment(Qt::Alignment alignment)
{
    if (alignment == _alignment)
        return;
    _alignment = alignment;
    update();
}

void GradientText::setWordWrap(bool wrap)
{
    if (wrap == _wordWrap)
        return;
    _wordWrap = wrap;
    // Height-for-width follows wrapping, so layouts call heightForWidth only when lines can break.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

int GradientText::_flags() const
{
    // The alignment is combined with the wrap mode, so text is either wrapped at words or kept on
    // one line.
    return static_cast<int>(_alignment) | (_wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
}

QRectF GradientText::textBox() const
{
    // This measures with the same rect and flags that paintEvent passes to paint, so it matches
    // where the glyphs land.
    return QFontMetricsF(_style.font()).boundingRect(QRectF(rect()), _flags(), _text);
}

QSize GradientText::sizeHint() const
{
    const QFontMetricsF metrics(_style.font());
    // The hint is the single-line extent in an effectively unbounded box, even when wrapping is
    // on; the height is at least one line.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::TextSingleLine, _text);
    return QSize(qCeil(box.width()), qCeil(qMax(box.height(), metrics.height())));
}

QSize GradientText::minimumSizeHint() const
{
    // When wrapping, the text can shrink to zero width, but it keeps one line of height.
    if (!_wordWrap)
        return sizeHint();
    const QFontMetricsF metrics(_style.font());
    return QSize(0, qCeil(metrics.height()));
}

int GradientText::heightForWidth(int width) const
{
    const QFontMetricsF metrics(_style.font());
    // Only the wrapped height at the given width is needed, so the vertical alignment is dropped
    // from the probe.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e6), _flags() & ~Qt::AlignVertical_Mask, _text);
    return qCeil(qMax(box.height(), metrics.height()));
}

QRectF GradientText::paint(QPainter *painter, const QRectF &box, int flags, const QString &text, const TextStyle &style)
{
    const QFont font = style.font();
    const QRectF textBox = QFontMetricsF(font).boundingRect(box, flags, text);
    // Empty text gives an empty box, and nothing is painted.
    if (textBox.isEmpty())
        return textBox;
    // White glyphs in a layer of their own, then the gradient kept only where
    // they are: every glyph takes the gradient's colour at its place.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The layer covers the text box rounded out to whole pixels and is scaled by the device pixel
    // ratio; a 100×20 box at ratio 2 needs a 200×40 image.
    const QRect layerBox = textBox.toAlignedRect();
    QImage layer(layerBox.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        const PellarTheme &theme = PellarTheme::darkTheme();
        QPainter glyphs(&layer);
        glyphs.setRenderHint(QPainter::TextAntialiasing);
        // The translation makes drawing into box land at the same place in the layer as it would
        // on the target.
        glyphs.translate(-QPointF(layerBox.topLeft()));
        glyphs.setFont(font);
        glyphs.setPen(theme.onAccent);
        glyphs.drawText(box, flags, text);
        // SourceIn keeps the gradient only where glyph alpha exists, discarding the white glyph
        // colour.
        glyphs.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The gradient spans the text's own box, not the widget, so the pink-to-violet sweep fits
        // the text whatever the widget's width.
        glyphs.fillRect(textBox, theme.accentGradient(textBox));
    }
    // The layer goes back at the same aligned corner that the translation assumed.
    painter->drawImage(QPointF(layerBox.topLeft()), layer);
    return textBox;
}

void GradientText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, QRectF(rect()), _flags(), _text, _style);
}
