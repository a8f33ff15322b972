// The client's own icons, drawn as vector paths on a 24-unit grid.
#include "theme/pellar_theme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <numbers>

namespace {

constexpr qreal line = 1.8;

// Turns a path into a filled outline of the given width with round caps and joins. Every icon can
// then be drawn with a single fill and combined with united or subtracted. simplified merges the
// overlapping pieces the stroker produces.
QPainterPath stroked(const QPainterPath &path, qreal width = line)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

QPainterPath roundedRect(const QRectF &box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// Expects at least one point, since the first is dereferenced to start the subpath. Each later
// point adds a straight segment.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    if (closed)
        path.closeSubpath();
    return path;
}

// --- Padlock over a globe: the globe behind, the padlock at its upper right. ---

QPainterPath lockBody() { return roundedRect(QRectF(13.5, 10, 9.5, 7.5), 1.5); }

// The rise ends at y 7.4, and the arc box (top 4.1, height 6.6) has its centre at y 7.4, so the
// arc starts exactly there. It then sweeps -180 degrees over the top to x 20.9 (15.6 + 5.3) and
// drops back to the body's top edge.
QPainterPath lockShackle()
{
    QPainterPath path;
    path.moveTo(15.6, 10);
    path.lineTo(15.6, 7.4);
    path.arcTo(QRectF(15.6, 4.1, 5.3, 6.6), 180, -180);
    path.lineTo(20.9, 10);
    return path;
}

QPainterPath lockArea()
{
    // The lock with a clear margin, cut out of the globe so the two read apart.
    QPainterPath area = lockBody();
    area.addPath(stroked(lockShackle()));
    // Stroking at 3.4 adds a 1.7 margin on each side. Uniting with the area itself fills in the
    // inside, which a stroke alone leaves hollow.
    return stroked(area, 3.4).united(area).simplified();
}

QPainterPath globeLines()
{
    const QPointF centre(10.5, 13.5);
    QPainterPath path;
    // The narrow ellipse is a meridian; the line is the equator, 17 units long to match the 8.5
    // outline radius.
    path.addEllipse(centre, 3.8, 8.5);
    path.moveTo(centre.x() - 8.5, centre.y());
    path.lineTo(centre.x() + 8.5, centre.y());
    return path;
}

// Both globe forms have the lock's margined area cut away, and only then is the lock joined in.
// This leaves a visible gap between the two. The filled disc uses radius 9.3 instead of 8.5, so it
// roughly covers the outer edge of the stroked outline.
QPainterPath padlockGlobe(bool filled)
{
    const QPointF centre(10.5, 13.5);
    QPainterPath globe;
    if (filled) {
        QPainterPath disc;
        disc.addEllipse(centre, 9.3, 9.3);
        globe = disc.subtracted(stroked(globeLines(), 1.4));
    } else {
        QPainterPath outline;
        outline.addEllipse(centre, 8.5, 8.5);
        outline.addPath(globeLines());
        globe = stroked(outline);
    }
    globe = globe.subtracted(lockArea());
    QPainterPath lock;
    if (filled) {
        QPainterPath keyhole;
        // Centred on the body horizontally: 13.5 + 9.5 / 2 = 18.25.
        keyhole.addEllipse(QPointF(18.25, 13.6), 1.2, 1.2);
        lock = lockBody().subtracted(keyhole);
    } else {
        lock = stroked(lockBody(), 1.6);
    }
    lock = lock.united(stroked(lockShackle(), 1.6));
    return globe.united(lock);
}

// --- Sheets of paper ---

QPainterPath sheet(const QRectF &box, qreal fold)
{
    // A closed outline whose top-right corner is cut diagonally by fold units.
    return polyline({box.topLeft(), QPointF(box.right() - fold, box.top()), QPointF(box.right(), box.top() + fold),
                     box.bottomRight(), box.bottomLeft()},
                    true);
}

QPainterPath sheetOutline()
{
    const QRectF box(5, 2.5, 14, 19);
    QPainterPath path = sheet(box, 5);
    // With the right edge at 19 and a fold of 5, the cut runs from (14, 2.5) to (19, 7.5). The
    // crease drawn here joins those same two points through the corner (14, 7.5).
    path.addPath(polyline({QPointF(14, 2.5), QPointF(14, 7.5), QPointF(19, 7.5)}));
    return stroked(path);
}

QPainterPath uploadArrow()
{
    QPainterPath path = polyline({QPointF(12, 18), QPointF(12, 10.5)});
    path.addPath(polyline({QPointF(8.8, 13.6), QPointF(12, 10.4), QPointF(15.2, 13.6)}));
    return path;
}

QPainterPath uploadFile(bool filled)
{
    if (filled) {
        // This box is the outline box 5..19 by 2.5..21.5 grown by 0.8 on every side, about half
        // the stroke width, so the filled sheet covers the outline's outer edge.
        QPainterPath body = sheet(QRectF(4.2, 1.7, 15.6, 20.6), 5.5);
        return body.subtracted(stroked(uploadArrow(), 2.2));
    }
    return sheetOutline().united(stroked(uploadArrow()));
}

QPainterPath document()
{
    QPainterPath lines;
    // Three rules 3.3 units apart.
    for (qreal y : {11.5, 14.8, 18.1})
        lines.addPath(polyline({QPointF(8.5, y), QPointF(15.5, y)}));
    return sheetOutline().united(stroked(lines));
}

QPainterPath bin()
{
    QPainterPath path = polyline({QPointF(3.5, 6), QPointF(20.5, 6)});
    path.addPath(polyline({QPointF(9, 6), QPointF(9, 3), QPointF(15, 3), QPointF(15, 6)}));
    path.addPath(polyline({QPointF(5.8, 6), QPointF(6.9, 21), QPointF(17.1, 21), QPointF(18.2, 6)}));
    path.addPath(polyline({QPointF(10, 10), QPointF(10, 17)}));
    path.addPath(polyline({QPointF(14, 10), QPointF(14, 17)}));
    return stroked(path);
}

QPainterPath gear()
{
    const QPointF centre(12, 12);
    constexpr int teeth = 8;
    QPolygonF outline;
    for (int i = 0; i < teeth; ++i) {
        // Each tooth spans four points around its angle. There are two root points at radius 7.2,
        // offset by 0.36 rad, and two tip points at 9.9, offset by 0.2 rad. The polygon joins each
        // tooth's last root point to the next tooth's first.
        const qreal base = 2 * std::numbers::pi * i / teeth;
        auto at = [&](qreal radius, qreal offset) {
            return centre + QPointF(radius * std::cos(base + offset), radius * std::sin(base + offset));
        };
        outline << at(7.2, -0.36) << at(9.9, -0.2) << at(9.9, 0.2) << at(7.2, 0.36);
    }
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    path.addEllipse(centre, 3, 3);
    return stroked(path);
}

QPainterPath copySheets()
{
    const QRectF front(4, 7.5, 11.5, 14);
    const QRectF back(8.5, 2.5, 11.5, 14);
    QPainterPath frontOutline = stroked(roundedRect(front, 2));
    // Cutting this box, 1.8 larger than the front sheet, out of the back sheet leaves a gap where
    // the back outline passes behind the front one.
    QPainterPath clearance = roundedRect(front.adjusted(-1.8, -1.8, 1.8, 1.8), 3);
    return frontOutline.united(stroked(roundedRect(back, 2)).subtracted(clearance));
}

QPainterPath refresh()
{
    const QRectF circle(4.5, 4.5, 15, 15);
    QPainterPath arc;
    arc.arcMoveTo(circle, 60);
    // Qt angles run counter-clockwise in degrees. A 290 degree sweep from 60 leaves a 70 degree
    // opening.
    arc.arcTo(circle, 60, 290);
    QPainterPath head;
    // The arrow head at the arc's start, pointing along its turn.
    head.addPolygon(QPolygonF{QPointF(14.6, 2.2), QPointF(20.8, 5.2), QPointF(15.4, 9.6)});
    head.closeSubpath();
    return stroked(arc).united(head);
}

QPainterPath terminal()
{
    QPainterPath path = roundedRect(QRectF(2.5, 4, 19, 16), 2.5);
    path.addPath(polyline({QPointF(6.5, 9), QPointF(9.5, 12), QPointF(6.5, 15)}));
    path.addPath(polyline({QPointF(11.5, 15), QPointF(16.5, 15)}));
    return stroked(path);
}

QPainterPath iconPath(PellarIcon icon)
{
    switch (icon) {
    case PellarIcon::PadlockGlobe:
        return padlockGlobe(false);
    case PellarIcon::PadlockGlobeFilled:
        return padlockGlobe(true);
    case PellarIcon::Play: {
        // The filled triangle is united with its own stroke so its corners come out rounded.
        QPainterPath triangle = polyline({QPointF(8, 5.5), QPointF(8, 18.5), QPointF(18.5, 12)}, true);
        return triangle.united(stroked(triangle, 1.6));
    }
    case PellarIcon::Stop:
        return roundedRect(QRectF(6, 6, 12, 12), 1.5);
    case PellarIcon::UploadFile:
        return uploadFile(false);
    case PellarIcon::UploadFileFilled:
        return uploadFile(true);
    case PellarIcon::Bin:
        return bin();
    case PellarIcon::Document:
        return document();
    case PellarIcon::Gear:
        return gear();
    case PellarIcon::Copy:
        return copySheets();
    case PellarIcon::Refresh:
        return refresh();
    case PellarIcon::Terminal:
        return terminal();
    }
    // Reached only for values outside the enum; an empty path paints nothing.
    return {};
}

// Draws the icon as vectors at any requested size, in a single colour.
class PellarIconEngine : public QIconEngine
{
public:
    PellarIconEngine(PellarIcon icon, const QColor &color) : _icon(icon), _color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = _color;
        // Disabled mode keeps only 38 % of the colour's alpha, so an opaque colour drops to about
        // 0.38. Other modes and the state are ignored.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38f);
        paintPellarIcon(painter, _icon, QRectF(rect), color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap has size times scale device pixels, and its ratio lets painting use logical
        // coordinates. For example, 24 by 24 at scale 2 gives 48 by 48 pixels.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // Vector drawing fills whatever size is asked for, so that size is returned unchanged.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new PellarIconEngine(_icon, _color); }
    QString key() const override { return QStringLiteral("PellarIconEngine"); }

private:
    PellarIcon _icon;
    QColor _color;
};

} // namespace

void paintPellarIcon(QPainter *painter, PellarIcon icon, const QRectF &box, const QColor &color)
{
    // Paths are built once per icon on first use, keyed by the enum value, and reused by every
    // later paint.
    static QHash<int, QPainterPath> cache;
    auto found = cache.find(static_cast<int>(icon));
    if (found == cache.end())
        found = cache.insert(static_cast<int>(icon), iconPath(icon));
    // The icon is scaled to the box's shorter side and centred. For a 100 by 40 box at the origin,
    // the side is 40, the origin moves to (30, 0) and the grid is scaled by 40 / 24.
    const qreal side = qMin(box.width(), box.height());
    // save and restore keep the antialiasing, translation and scale from leaking into the caller's
    // painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(box.center() - QPointF(side / 2, side / 2));
    painter->scale(side / 24, side / 24);
    painter->fillPath(*found, color);
    painter->restore();
}

QIcon pellarIcon(PellarIcon icon, const QColor &color)
{
    // QIcon takes ownership of the engine and uses clone when it copies it.
    return QIcon(new PellarIconEngine(icon, color));
}
