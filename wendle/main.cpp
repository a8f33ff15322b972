// The Wendle service for Linux: runs Nebula on behalf of the Pellar Grove
// client, which drives it over HTTP on localhost:27475.
#include "commands.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

const char usage[] =
    "Usage: wendle-linux-<arch> COMMAND\n"
    "  install --secret S   keep S as the shared secret and start the service in the background\n"
    "  update --secret S    stop the running service and start this one in its place\n"
    "  run                  serve in the foreground (systemd, debugging)\n"
    "  stop                 stop the service that install or update started\n"
    "The state folder is $XDG_STATE_HOME/pellar-grove-wendle (~/.local/state/pellar-grove-wendle).\n"
    "Nebula is found on PATH unless \"nebula\" in settings.json there names it.\n";

int misuse()
{
    std::fputs(usage, stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);

    if (command == QLatin1String("install") || command == QLatin1String("update")) {
        // Both replace whatever service runs: one that holds an older secret
        // must give way as surely as an older version.
        QByteArray secret;
        if (arguments.size() == 3 && arguments[1] == QLatin1String("--secret"))
            secret = arguments[2].toUtf8();
        else if (arguments.size() == 2 && arguments[1].startsWith(QLatin1String("--secret=")))
            secret = arguments[1].mid(9).toUtf8();
        else
            return misuse();
        return wendle::install(secret);
    }
    if (arguments.size() != 1)
        return misuse();
    if (command == QLatin1String("run"))
        return wendle::run();
    if (command == QLatin1String("stop"))
        return wendle::stop();
    if (command == QLatin1String("--help") || command == QLatin1String("help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    return misuse();
}
