#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One entry of the tray's context menu. Items are identified by their key,
// which is what a click reports back.
struct TrayMenuItem
{
    enum Kind { Normal, Separator };

    QString key;
    Kind kind = Normal;
    QString label;
    bool enabled = false;

    bool operator==(const TrayMenuItem &) const = default;
};

// The notification-area icon with its tooltip and context menu. Calls are
// synchronous, so menus reach the tray in the order they were built.
class TrayFacility : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows the icon loaded from an icon file. Throws an AppError when the
    // file cannot be loaded or no system tray is available.
    virtual void setIcon(const QString &iconPath) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // Replaces the whole context menu.
    virtual void setContextMenu(const QList<TrayMenuItem> &items) = 0;
    // Opens the context menu at the icon without raising the main window.
    virtual void popUpContextMenu() = 0;

signals:
    void leftPressed();
    void rightPressed();
    // The clicked item, as it was in the menu last set.
    void menuItemClicked(const TrayMenuItem &item);
};
