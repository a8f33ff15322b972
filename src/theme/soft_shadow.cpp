/*
 * Paints a blurred rounded-rectangle shadow in a sibling widget stacked under its target. The
 * constructor parents the shadow to the target's parent and filters the target's events. A parent
 * change re-parents it through _adopt; moves, resizes, visibility and stacking changes reposition
 * it through _follow. _follow sizes the shadow to the target's geometry grown by _reach on every
 * side, and shows it only while it is on, the target is not hidden and both share a parent.
 * paintEvent draws the shape into a half-size alpha mask, box-blurs it, tints it with the shape's
 * colour and caches the result until the widget's size changes.
 */
#include "theme/soft_shadow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace {

// A Gaussian of this sigma is what a box shadow's blur radius means.
qreal sigmaFor(qreal blur)
{
    // For example, blur 50 gives a sigma of 50 × 0.57735 + 0.5 ≈ 29.4, and blur 25 gives ≈ 14.9; a
    // zero or negative blur gives 0, which leaves the mask unblurred.
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// Three box blurs in a row approximate a Gaussian well enough for a shadow.
void boxBlurAlpha(QImage &image, int radius)
{
    if (radius < 1)
        return;
    // Each pass copies one row or column into line first, so the running sum reads original values
    // while the same row or column is overwritten.
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(qMax(w, h));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar & {
                return horizontal ? image.scanLine(o)[i] : image.scanLine(i)[o];
            };
            for (int i = 0; i < length; ++i)
                line[i] = at(i);
            // Pixels past either end count as 0 and the sum is still divided by the full window,
            // so alpha fades towards the image edges.
            int sum = 0;
            const int window = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? line[i] : 0;
            for (int i = 0; i < length; ++i) {
                // The window slides one pixel per step: the pixel entering on the right is added
                // and the one leaving on the left is subtracted, so each pass costs the same
                // whatever the radius.
                at(i) = static_cast<uchar>(sum / window);
                const int out = i - radius;
                const int in = i + radius + 1;
                sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

} // namespace

SoftShadow::SoftShadow(QWidget *target, const Shape &shape)
    : QWidget(target->parentWidget())
    , _target(target)
    , _shape(shape)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    // The target owns its shadow's lifetime, wherever the shadow is parented.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    _adopt();
}

void SoftShadow::setEnabledShadow(bool on)
{
    if (_on == on)
        return;
    _on = on;
    _follow();
}

int SoftShadow::_reach() const
{
    // Reach covers three sigmas of blur, any positive spread, and the larger offset component. For
    // the card shadow: 3 × 29.4 + 0 + 25 ≈ 113.2, which rounds up to 114 px on each side.
    return qCeil(3 * sigmaFor(_shape.blur) + qMax<qreal>(0, _shape.spread)
                 + qMax(std::abs(_shape.offset.x()), std::abs(_shape.offset.y())));
}

QRectF SoftShadow::shapeRect() const
{
    if (!_target)
        return {};
    // Negative spread shrinks the box: the card's −12 pulls each edge in by 12 px after the 25 px
    // drop.
    return QRectF(_target->geometry())
        .translated(_shape.offset)
        .adjusted(-_shape.spread, -_shape.spread, _shape.spread, _shape.spread);
}

void SoftShadow::_adopt()
{
    if (!_target)
        return;
    QWidget *parent = _target->parentWidget();
    // The shadow must share the target's parent, so that both use the same coordinates and
    // stackUnder can place it directly below.
    if (parentWidget() != parent)
        setParent(parent);
    _follow();
}

void SoftShadow::_follow()
{
    if (!_target)
        return;
    // The shadow shows only while it is on, it has a parent, the target is not explicitly hidden,
    // and both still share a parent.
    const bool show = _on && parentWidget() && !_target->isHidden() && _target->parentWidget() == parentWidget();
    if (show) {
        const int reach = _reach();
        setGeometry(_target->geometry().adjusted(-reach, -reach, reach, reach));
        // Restacking on every follow keeps the shadow directly beneath its target after another
        // sibling is raised, which also arrives here through ZOrderChange.
        stackUnder(_target);
    }
    setVisible(show);
}

bool SoftShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _target) {
        switch (event->type()) {
        case QEvent::ParentChange:
            _adopt();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
            _follow();
            break;
        default:
            break;
        }
    }
    // The filter only watches; it never consumes, so the target still gets every event.
    return QWidget::eventFilter(watched, event);
}

void SoftShadow::paintEvent(QPaintEvent *)
{
    if (!_target || _shape.color.alpha() == 0)
        return;
    // The blurred image depends only on the widget's size, because the shape is fixed at
    // construction. Moves reuse the cache.
    if (_cache.isNull() || _cacheSize != size()) {
        // Blurred at half size: a shadow has no fine detail to lose.
        constexpr qreal scale = 0.5;
        QImage mask(qCeil(width() * scale), qCeil(height() * scale), QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            // shapeRect is in parent coordinates; subtracting pos() moves it into this widget's
            // own coordinates.
            const QRectF shape = shapeRect().translated(-QPointF(pos()));
            // Spread grows or shrinks the corner radius too, clamped at 0; for the card, 24 − 12
            // gives 12.
            const qreal radius = qMax<qreal>(0, _shape.radius + _shape.spread);
            QPainterPath path;
            path.addRoundedRect(shape, radius, radius);
            painter.fillPath(path, Qt::black);
        }
        // Three box passes of radius r give a Gaussian of sigma ~ r.
        boxBlurAlpha(mask, qRound(sigmaFor(_shape.blur) * scale));
        QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(_shape.color);
        QPainter painter(&tinted);
        // DestinationIn keeps the solid colour only in proportion to the mask's alpha, which gives
        // a tinted, blurred silhouette.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
        painter.end();
        _cache = tinted;
        _cacheSize = size();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-size cache is stretched back over the full widget; smooth scaling hides the doubled
    // pixels.
    painter.drawImage(QRectF(rect()), _cache);
}
