#include "platform/tray_facility_qt.h"

#include "errors.h"

#include <QAction>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

QtTrayFacility::QtTrayFacility(QObject *parent)
    : TrayFacility(parent), _icon(new QSystemTrayIcon(this)), _menu(std::make_unique<QMenu>())
{
    connect(_icon, &QSystemTrayIcon::activated, this, &QtTrayFacility::_onActivated);
}

QtTrayFacility::~QtTrayFacility() = default;

void QtTrayFacility::setIcon(const QString &iconPath)
{
    // QIcon accepts any path and is merely empty when nothing could be read.
    const QIcon icon(iconPath);
    if (!QFileInfo(iconPath).isFile() || icon.availableSizes().isEmpty())
        throw PlatformError(QStringLiteral("Cannot load the tray icon from ") + iconPath);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw PlatformError(QStringLiteral("No system tray is available"));
    _icon->setIcon(icon);
    _icon->show();
}

void QtTrayFacility::setToolTip(const QString &text)
{
    _icon->setToolTip(text);
}

void QtTrayFacility::setContextMenu(const QList<TrayMenuItem> &items)
{
    if (items == _items)
        return;
    _items = items;
    // Refilled in place rather than replaced, so a menu that is open while the
    // state changes stays open and shows the new entries. Old actions go later:
    // a click on one of them may be what led to this call.
    for (QAction *old : _menu->actions()) {
        _menu->removeAction(old);
        old->deleteLater();
    }
    for (const TrayMenuItem &item : items) {
        if (item.kind == TrayMenuItem::Separator) {
            _menu->addSeparator();
            continue;
        }
        QAction *action = _menu->addAction(item.label);
        action->setData(item.key);
        action->setEnabled(item.enabled);
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { _onActionTriggered(key); });
    }
}

void QtTrayFacility::popUpContextMenu()
{
    // The press that asks for the menu happened on the icon, so the pointer is
    // the natural anchor; the icon's centre serves when the pointer is elsewhere.
    const QRect iconArea = _icon->geometry();
    QPoint at = QCursor::pos();
    if (iconArea.isValid() && !iconArea.contains(at))
        at = iconArea.center();
    _menu->popup(at);
}

void QtTrayFacility::_onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit leftPressed();
        break;
    case QSystemTrayIcon::Context:
        emit rightPressed();
        break;
    default:
        break;
    }
}

void QtTrayFacility::_onActionTriggered(const QString &key)
{
    for (const TrayMenuItem &item : std::as_const(_items)) {
        if (item.kind == TrayMenuItem::Normal && item.key == key) {
            emit menuItemClicked(item);
            return;
        }
    }
}
