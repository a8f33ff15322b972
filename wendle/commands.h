#pragma once

#include <QByteArray>

namespace wendle {

// Each returns the process exit code; messages go to standard error.

// Serves in the foreground until SIGTERM, SIGINT or SIGHUP.
int run();
// Keeps the secret, stops the recorded service, starts this program's
// service detached, and succeeds once it answers with that secret.
int install(const QByteArray &secret);
// Stops the recorded service, if one runs.
int stop();

} // namespace wendle
