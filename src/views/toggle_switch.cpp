/*
 * Paints an on/off switch from _on but never changes _on itself. The button is not checkable, so a
 * click only emits flipped with the opposite value, and setOn is the owner's way to move the knob.
 * Hover and focus add a faint halo around the knob. Sizes are fixed constants, and colours come
 * from the dark theme.
 */
#include "views/toggle_switch.h"

#include "theme/pellar_theme.h"

#include <QPainter>

namespace {

// Wider and taller than the track so the knob's halo fits inside the widget.
constexpr int switchWidth = 44;
constexpr int switchHeight = 24;
constexpr qreal trackWidth = 34;
constexpr qreal trackHeight = 14;
// Larger than the track's height, so the knob overhangs it top and bottom.
constexpr qreal knobDiameter = 20;
// Opacity of the track against its knob's colour, on and off alike.
constexpr qreal trackOpacity = 0.3;

// The translucent theme colour flattened over the window background, so the
// knob hides the track behind it.
QColor opaqueOver(const QColor &background, const QColor &color)
{
    // Per-channel alpha blend; a channel of 1.0 at alpha 0.6 over a background of 0 gives 0.6.
    const qreal a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                            color.greenF() * a + background.greenF() * (1 - a),
                            color.blueF() * a + background.blueF() * (1 - a));
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    // Not checkable, so a click leaves no checked state of its own; only setOn moves the knob.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Asks for the opposite of the value shown; nothing changes until the owner calls setOn.
    connect(this, &QAbstractButton::clicked, this, [this] { emit flipped(!_on); });
}

void ToggleSwitch::setOn(bool on)
{
    // An unchanged value skips the repaint and the description update.
    if (on == _on)
        return;
    _on = on;
    // Gives assistive tools the state, since the switch shows no text.
    setAccessibleDescription(on ? tr("On") : tr("Off"));
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    return {switchWidth, switchHeight};
}

void ToggleSwitch::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleSwitch::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Off, the knob is flattened to an opaque colour so the track does not show through it.
    const QColor knob = _on ? theme.accent : opaqueOver(theme.background, theme.secondaryText);
    QColor track = _on ? theme.accent : theme.primaryText;
    // The track is the knob's colour when on, the primary text colour when off, at 30% opacity
    // either way.
    track.setAlphaF(trackOpacity);

    const QPointF centre = QRectF(rect()).center();
    const QRectF trackBox(centre.x() - trackWidth / 2, centre.y() - trackHeight / 2, trackWidth, trackHeight);
    painter.setBrush(track);
    painter.drawRoundedRect(trackBox, trackHeight / 2, trackHeight / 2);

    // The knob's centre sits half a diameter in from the track's end. The 34 px track centred in
    // 44 px starts at x = 5, so the knob centre is at 15 off and 29 on.
    const qreal knobX = _on ? trackBox.right() - knobDiameter / 2 : trackBox.left() + knobDiameter / 2;
    const QPointF knobCentre(knobX, centre.y());
    if (_hovered || hasFocus()) {
        // A faint halo marks the knob under the pointer or with focus.
        QColor halo = knob;
        halo.setAlphaF(0.15);
        painter.setBrush(halo);
        // A radius of 12, half the widget's height, so the halo spans the full height.
        painter.drawEllipse(knobCentre, switchHeight / 2.0, switchHeight / 2.0);
    }
    painter.setBrush(knob);
    painter.drawEllipse(knobCentre, knobDiameter / 2, knobDiameter / 2);
}
