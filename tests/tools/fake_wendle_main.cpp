// A fake Wendle service to drive the real client by hand:
//
//   build/tests/fake-wendle [--port N] [--secret S]
//
// Commands on standard input, one a line:
//   status <text>   what GET /status answers from now on
//   log <line>      append a line to what GET /logs answers
//   clearlog        empty the log
//   quit
// Every request received is printed on standard output.

#include "fake_wendle.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("A fake Wendle service for manual trials."));
    options.addHelpOption();
    options.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("port"),
                       QStringLiteral("27475")});
    options.addOption({QStringLiteral("secret"), QStringLiteral("Answer 401 unless x-secret is this."),
                       QStringLiteral("secret")});
    options.process(app);

    bool portOk = false;
    const uint port = options.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535) {
        std::fprintf(stderr, "fake-wendle: bad port\n");
        return 2;
    }

    FakeWendle service;
    service.setRequiredSecret(options.value(QStringLiteral("secret")).toUtf8());
    QObject::connect(&service, &FakeWendle::requestReceived, [](const FakeWendle::Request &request) {
        std::printf("%s %s\n", request.method.constData(), request.path.constData());
        if (!request.body.isEmpty())
            std::printf("    %s\n", request.body.constData());
        std::fflush(stdout);
    });
    if (!service.listen(quint16(port)))
        return 1;
    std::fprintf(stderr, "fake-wendle: listening at %s\n", qPrintable(service.baseUrl()));

    QString log;
    auto command = [&](const QString &line) {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("status")) {
            service.setStatus(rest);
        } else if (verb == QLatin1String("log")) {
            log += rest + QLatin1Char('\n');
            service.setLogs(log);
        } else if (verb == QLatin1String("clearlog")) {
            log.clear();
            service.setLogs(log);
        } else if (verb == QLatin1String("quit")) {
            app.quit();
        } else if (!verb.isEmpty()) {
            std::fprintf(stderr, "fake-wendle: commands are status <text>, log <line>, clearlog, quit\n");
        }
    };

    // Standard input is read on its own thread so a blocking read never stalls
    // the server; each line is handed to the main thread.
    std::thread([&app, &command] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromStdString(line).trimmed();
            QMetaObject::invokeMethod(&app, [&command, text] { command(text); }, Qt::QueuedConnection);
            if (text == QLatin1String("quit"))
                return;
        }
        // Without input the service keeps answering until it is stopped.
    }).detach();

    return app.exec();
}
