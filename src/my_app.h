#pragma once

#include <QMainWindow>

class QtWindowFacility;
class VpnHomePage;

// The application root: the one window, showing the home page.
class MyApp : public QMainWindow
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Pellar Grove");

    MyApp();

    VpnHomePage *homePage() const { return _homePage; }
    QtWindowFacility *windowFacility() const { return _windowFacility; }

    // Size, minimum size and a place centred on the display under the pointer.
    void applyWindowOptions();

private:
    QtWindowFacility *_windowFacility;
    VpnHomePage *_homePage;
};
