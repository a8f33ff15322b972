#include "services/config_service.h"

#include "console.h"

#include <QSettings>

QCoro::Task<bool> ConfigService::getAutoStartWithOS()
{
    const QVariant stored = QSettings().value(QStringLiteral("auto_start_with_os"));
    if (!stored.isValid())
        co_return false;
    // The store keeps texts; only a real boolean counts.
    const QString text = stored.toString();
    if (stored.typeId() == QMetaType::Bool)
        co_return stored.toBool();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        co_return text == QLatin1String("true");
    console::line(QStringLiteral("Error getting auto-start setting: ")
                  + QStringLiteral("stored value \"%1\" is not a boolean").arg(text));
    co_return false;
}
