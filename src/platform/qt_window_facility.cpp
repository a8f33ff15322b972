#include "platform/qt_window_facility.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

QtWindowFacility::QtWindowFacility(QWidget *window, QObject *parent)
    : WindowFacility(parent)
    , _window(window)
{
    _window->installEventFilter(this);
}

void QtWindowFacility::showWindow()
{
    if (!_window)
        return;
    if (_window->isMinimized())
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
}

void QtWindowFacility::focusWindow()
{
    if (_window)
        _window->activateWindow();
}

void QtWindowFacility::hideWindow()
{
    if (_window)
        _window->hide();
}

void QtWindowFacility::destroyWindow()
{
    if (!_window)
        return;
    _preventClose = false;
    _window->hide();
    // The caller is usually a coroutine of an object inside this window:
    // delete it once the event loop is done, not under the caller's feet.
    _window->deleteLater();
    QApplication::quit();
}

void QtWindowFacility::setPreventClose(bool prevent)
{
    _preventClose = prevent;
}

bool QtWindowFacility::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window)
        return false;
    if (event->type() == QEvent::Close && _preventClose) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    if (event->type() == QEvent::WindowStateChange && _window->isMinimized()) {
        // Hiding a window in the middle of its own state change confuses
        // some window managers; let the change finish first.
        QTimer::singleShot(0, this, [this] {
            if (_window && _window->isMinimized())
                emit minimizeRequested();
        });
    }
    return false;
}
