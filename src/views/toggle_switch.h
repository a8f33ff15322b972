#pragma once

#include <QAbstractButton>

// An on/off switch that only shows the value it is given. A click or the
// space key asks for the opposite value through flipped(); the knob moves
// when the owner passes that value back, so a setting that fails to save
// never shows as changed.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    bool isOn() const { return _on; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void flipped(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    bool _on = false;
    bool _hovered = false;
};
