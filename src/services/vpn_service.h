#pragma once

#include "services/broadcast.h"

#include <QCoro/QCoroTask>
#include <QString>

// What the controller needs of the tunnel's background service.
class VpnService
{
public:
    virtual ~VpnService() = default;

    virtual QCoro::Task<> initialize() = 0;
    // Hands the stored configuration's JSON text to the service and starts it.
    virtual QCoro::Task<> connect(QString configuration) = 0;
    virtual QCoro::Task<> disconnect() = 0;
    // The service's whole log as one text.
    virtual QCoro::Task<QString> getLogs() = 0;
    // Publishes the service's status text on every poll.
    virtual Broadcast &statusStream() = 0;
    virtual Broadcast &logStream() = 0;
    virtual void dispose() = 0;
};
