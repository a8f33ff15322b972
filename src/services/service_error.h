#pragma once

#include "errors.h"

// The failure of a request to the local service. Its code is "REQUEST_FAILED"
// (the service answered and refused) or "NETWORK_ERROR" (anything else).
class ServiceError : public AppError
{
public:
    ServiceError(QString code, QString message) : AppError(std::move(message)), _code(std::move(code)) {}

    const QString &code() const { return _code; }

    // The two detail fields are always empty and read as null.
    QString text() const override
    {
        return QStringLiteral("ServiceError(%1, %2, null, null)").arg(_code, message());
    }

    static inline const QString requestFailed = QStringLiteral("REQUEST_FAILED");
    static inline const QString networkError = QStringLiteral("NETWORK_ERROR");

private:
    QString _code;
};
