#pragma once

#include <QObject>

// What the client needs of its main window beyond ordinary widget behaviour:
// hide-instead-of-close, and the show, focus and destroy used by the tray.
class WindowFacility : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Brings the window back, restoring it first when minimised.
    virtual void showWindow() = 0;
    virtual void focusWindow() = 0;
    virtual void hideWindow() = 0;
    // Destroys the window, which ends the application.
    virtual void destroyWindow() = 0;
    // While set, the close button raises closeRequested() instead of closing.
    virtual void setPreventClose(bool prevent) = 0;

signals:
    void closeRequested();
    void minimizeRequested();
};
