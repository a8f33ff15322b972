#pragma once

// The main window's own pieces: the two-coloured title, the round icon
// button, the pill tab strip and the sliding tab views.

#include "theme/pellar_theme.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QVariantAnimation;

// The product title as one run: the first part white, the second in the
// accent gradient.
class BrandTitle : public QWidget
{
    Q_OBJECT
public:
    BrandTitle(const QString &plain, const QString &gradient, const TextStyle &style, QWidget *parent = nullptr);

    QString plainPart() const { return _plain; }
    QString gradientPart() const { return _gradient; }
    // Where each part lies in the widget.
    QRectF plainRect() const;
    QRectF gradientRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _plain;
    QString _gradient;
    TextStyle _style;
};

// A round, icon-only button of the header, with its name as tooltip and
// accessible name.
class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    IconButton(PellarIcon icon, const QString &name, QWidget *parent = nullptr);

    PellarIcon pellarIcon() const { return _icon; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    PellarIcon _icon;
    bool _hovered = false;
    bool _keyboardFocus = false;
};

class PillTab;

// A strip of tabs in a fully rounded box; the selected tab lies under a pill
// filled with the accent gradient, which slides to a newly selected tab.
class PillTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit PillTabBar(QWidget *parent = nullptr);

    void addTab(PellarIcon icon, const QString &label);
    int count() const { return static_cast<int>(_tabs.size()); }
    int currentIndex() const { return _index; }
    void setCurrentIndex(int index, bool animate = true);
    QAbstractButton *tabButton(int index) const;
    // The pill's place in tab units: the selected index at rest, between two
    // while it slides.
    qreal pillPosition() const { return _position; }
    QRectF pillRect() const;

    // For the tabs: how selected a tab looks, 0..1, following the pill.
    qreal selectedness(int index) const;
    void stepFrom(int index, int step);

    QSize sizeHint() const override;

signals:
    // A tab was picked by pointer or keyboard; the owner decides the selection.
    void tabActivated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF _tabArea(qreal position) const;

    QList<PillTab *> _tabs;
    int _index = 0;
    qreal _position = 0;
    QVariantAnimation *_animation;
};

// The tab views side by side; the selected one fills the view, and a change
// slides them sideways. Views off screen are hidden, so they neither paint
// nor take keyboard focus.
class SlidingTabView : public QWidget
{
    Q_OBJECT
public:
    explicit SlidingTabView(QWidget *parent = nullptr);

    void addPage(QWidget *page);
    // Puts page in place of the one at index, which is deleted.
    void replacePage(int index, QWidget *page);
    QWidget *page(int index) const { return _pages.value(index); }
    int count() const { return static_cast<int>(_pages.size()); }
    int currentIndex() const { return _index; }
    void setCurrentIndex(int index, bool animate = true);
    bool isSliding() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _layoutPages();

    QList<QWidget *> _pages;
    int _index = 0;
    qreal _position = 0;
    QVariantAnimation *_animation;
};
