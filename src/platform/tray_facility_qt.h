#pragma once

#include "platform/tray_facility.h"

#include <QSystemTrayIcon>

#include <memory>

class QMenu;

// The tray on Qt's QSystemTrayIcon. The context menu is not handed to the
// icon: Qt would pop it by itself on a right click while the controller pops
// it as well, so the menu is kept here and opened only by popUpContextMenu().
class QtTrayFacility : public TrayFacility
{
    Q_OBJECT
public:
    explicit QtTrayFacility(QObject *parent = nullptr);
    ~QtTrayFacility() override;

    void setIcon(const QString &iconPath) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const QList<TrayMenuItem> &items) override;
    void popUpContextMenu() override;

    // For facilities that draw on the icon (message balloons) and for tests.
    QSystemTrayIcon *systemTrayIcon() const { return _icon; }
    QMenu *menu() const { return _menu.get(); }

private:
    void _onActivated(QSystemTrayIcon::ActivationReason reason);
    void _onActionTriggered(const QString &key);

    QSystemTrayIcon *_icon;
    std::unique_ptr<QMenu> _menu;
    QList<TrayMenuItem> _items;
};
