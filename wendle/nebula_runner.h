#pragma once

#include "state_folder.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QProcess;

namespace wendle {

// Runs Nebula as a child with the configuration in the state folder's fixed
// file, and keeps the tail of its output.
class NebulaRunner
{
public:
    explicit NebulaRunner(StateFolder folder, qsizetype logLimit = 256 * 1024);
    ~NebulaRunner();
    NebulaRunner(const NebulaRunner &) = delete;
    NebulaRunner &operator=(const NebulaRunner &) = delete;

    // Stores the configuration and (re)starts Nebula on it with a fresh log.
    // The error text on failure.
    std::optional<QString> start(const QByteArray &configuration);
    // Starts Nebula on the configuration stored last, if there is one.
    std::optional<QString> startStored();
    void stop();
    bool running() const;
    const QByteArray &log() const { return _log; }

private:
    std::optional<QString> launch();
    void append(const QByteArray &data);

    StateFolder _folder;
    qsizetype _logLimit;
    std::unique_ptr<QProcess> _process;
    QByteArray _log;
};

} // namespace wendle
