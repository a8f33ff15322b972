/*
 * Draws an arc whose phase comes from one clock shared across the process, so every spinner turns
 * in step. A 16 ms timer repaints while the widget is shown and stops when it is hidden. paintArc
 * is static, so any painter can draw the same frame.
 */
#include "views/spinner.h"

#include "theme/pellar_theme.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
// One cycle of growing, shrinking and turning, in milliseconds.
constexpr qreal cycleMs = 1333;
// About sixty repaints a second.
constexpr int frameMs = 16;
} // namespace

Spinner::Spinner(QWidget *parent)
    : Spinner(PellarTheme::darkTheme().accent, 36, 4, parent)
{
}

Spinner::Spinner(const QColor &color, int diameter, qreal stroke, QWidget *parent)
    : QWidget(parent)
    , _color(color)
    , _diameter(diameter)
    , _stroke(stroke)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer.setInterval(frameMs);
    connect(&_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

qreal Spinner::currentPhase()
{
    // Static, so every spinner reads the same clock; it starts on the first call.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // For example, 2000 ms elapsed gives 1.5 cycles and a phase of 0.5.
    return std::fmod(clock.elapsed() / cycleMs, 1.0);
}

void Spinner::paintArc(QPainter *painter, const QRectF &box, const QColor &color, qreal stroke, qreal phase)
{
    // The arc's length swells and shrinks once per cycle while it turns.
    const qreal swell = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase);
    // 20 degrees at phase 0, widening to 270 at phase 0.5.
    const qreal span = 20 + 250 * swell;
    // Centred on the top at phase 0, then turning 540 degrees clockwise per cycle, since Qt's
    // positive angles run counter-clockwise.
    const qreal start = 90 - phase * 540 - span / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, stroke, Qt::SolidLine, Qt::FlatCap));
    painter->setBrush(Qt::NoBrush);
    // Half the stroke in, so the pen stays inside box.
    const qreal inset = stroke / 2;
    // Qt takes angles in sixteenths of a degree.
    painter->drawArc(box.adjusted(inset, inset, -inset, -inset), qRound(start * 16), qRound(span * 16));
    painter->restore();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintArc(&painter, QRectF(rect()), _color, _stroke, currentPhase());
}

void Spinner::showEvent(QShowEvent *)
{
    _timer.start();
}

void Spinner::hideEvent(QHideEvent *)
{
    _timer.stop();
}
