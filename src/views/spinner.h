#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QPainter;

// A circular progress arc that grows, shrinks and turns; it animates only
// while visible, so a hidden window stays idle.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    // The accent-coloured page spinner.
    explicit Spinner(QWidget *parent = nullptr);
    Spinner(const QColor &color, int diameter, qreal stroke, QWidget *parent = nullptr);

    QColor color() const { return _color; }
    int diameter() const { return _diameter; }
    qreal stroke() const { return _stroke; }
    QSize sizeHint() const override { return {_diameter, _diameter}; }

    // One frame of the arc inside box; phase runs 0..1 over one cycle.
    static void paintArc(QPainter *painter, const QRectF &box, const QColor &color, qreal stroke, qreal phase);
    // The phase now, shared by every spinner so they turn in step.
    static qreal currentPhase();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor _color;
    int _diameter;
    qreal _stroke;
    QTimer _timer;
};
