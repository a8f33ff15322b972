/*
 * Maps close reasons to console wording; Other, and any value outside the enum, fall through to
 * "other reason".
 */
#include "platform/notification_facility.h"

QString closeReasonText(NotificationCloseReason reason)
{
    switch (reason) {
    case NotificationCloseReason::TimedOut:
        return QStringLiteral("timed out");
    case NotificationCloseReason::DismissedByUser:
        return QStringLiteral("dismissed by the user");
    case NotificationCloseReason::Other:
        break;
    }
    return QStringLiteral("other reason");
}
