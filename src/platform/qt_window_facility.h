/*
 * Declares the window facility over one top-level widget. It filters that widget's events to catch
 * closing and minimising, and the QPointer lets each call skip a widget that is already deleted.
 */
#pragma once

#include "platform/window_facility.h"

#include <QPointer>
#include <QWidget>

// The window facility over a top-level Qt widget.
class QtWindowFacility : public WindowFacility
{
    Q_OBJECT
public:
    explicit QtWindowFacility(QWidget *window, QObject *parent = nullptr);

    void showWindow() override;
    void focusWindow() override;
    void hideWindow() override;
    void destroyWindow() override;
    void setPreventClose(bool prevent) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _window;
    bool _preventClose = false;
};
