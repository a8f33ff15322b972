/*
 * A VpnService whose answers a test scripts through the public fields: the optional failures are
 * thrown and logs is returned, while the counters, connectedWith and disposed record what the
 * controller asked for. Each coroutine records its call, pauses one millisecond on a timer, then
 * throws its failure if one is set, so the caller resumes only from the event loop.
 */
#pragma once

#include "errors.h"
#include "services/broadcast.h"
#include "services/service_error.h"
#include "services/vpn_service.h"

#include <QCoro/QCoroTimer>

// A service client whose answers a test sets, for driving the controller
// through states a real service reaches only by chance.
class ScriptedVpnService : public VpnService
{
public:
    QString logs;
    std::optional<ServiceError> connectFailure;
    std::optional<GeneralError> disconnectFailure;
    std::optional<GeneralError> initializeFailure;
    int getLogsCalls = 0;
    QStringList connectedWith;
    int disconnectCalls = 0;
    bool disposed = false;

    QCoro::Task<> initialize() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (initializeFailure)
            throw *initializeFailure;
    }
    QCoro::Task<> connect(QString configuration) override
    {
        // Recorded before the pause and before any failure, so a connect that throws still shows
        // the configuration it was given.
        connectedWith.append(configuration);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (connectFailure)
            throw *connectFailure;
    }
    QCoro::Task<> disconnect() override
    {
        ++disconnectCalls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (disconnectFailure)
            throw *disconnectFailure;
    }
    QCoro::Task<QString> getLogs() override
    {
        ++getLogsCalls;
        // Taken before the pause, so changing logs while the call is pending does not change what
        // this call returns.
        const QString text = logs;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return text;
    }
    Broadcast &statusStream() override { return _status; }
    Broadcast &logStream() override { return _log; }
    void dispose() override
    {
        disposed = true;
        _status.close();
        _log.close();
    }

private:
    Broadcast _status;
    Broadcast _log;
};
