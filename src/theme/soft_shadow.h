#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

// A blurred shadow painted under a widget and past its edges. A widget cannot
// paint outside itself, so the shadow is a sibling stacked just below its
// target, following the target's place, size, visibility and parent.
class SoftShadow : public QWidget
{
    Q_OBJECT
public:
    struct Shape
    {
        QColor color;
        QPointF offset;
        qreal blur = 0;   // blur radius, as CSS and box shadows define it
        qreal spread = 0; // grows (or, negative, shrinks) the shape
        qreal radius = 0; // the target's corner radius
    };

    SoftShadow(QWidget *target, const Shape &shape);

    // Hides the shadow while off, whatever the target does.
    void setEnabledShadow(bool on);
    bool isShadowOn() const { return _on; }
    // The box the shadow's shape covers before blurring, in the target's parent.
    QRectF shapeRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int _reach() const;
    void _follow();
    void _adopt();

    QPointer<QWidget> _target;
    Shape _shape;
    bool _on = true;
    QImage _cache;
    QSize _cacheSize;
};
