/*
 * Builds the one main window: it installs the dark theme on the running QApplication, then creates
 * the window facility and the home page, which becomes the central widget. applyWindowOptions can
 * later size the window and centre it on a screen.
 */
#include "my_app.h"

#include "pages/vpn_home_page.h"
#include "platform/qt_window_facility.h"
#include "theme/pellar_theme.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

MyApp::MyApp()
    : _windowFacility(new QtWindowFacility(this, this))
    , _homePage(nullptr)
{
    // The look goes in before any view is built, so every view starts in it.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        PellarTheme::darkTheme().install(application);
    setWindowTitle(title);
    _homePage = new VpnHomePage(_windowFacility, this);
    setCentralWidget(_homePage);
}

void MyApp::applyWindowOptions()
{
    // Clears only the full-screen, maximized and minimized bits and keeps the rest, so the size
    // and position set below apply to a normal window.
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    setMinimumSize(400, 400);
    resize(450, 700);
    // Uses the screen under the pointer, then the primary screen; with neither, the window keeps
    // its position.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}
