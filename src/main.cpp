#include "my_app.h"
#include "services/config_service.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

QCoro::Task<> startUp(QPointer<MyApp> &app)
{
    const bool startHidden = co_await ConfigService::getAutoStartWithOS();
    // The switch registers this very executable; nothing is written now.
    co_await ConfigService::initializeLaunchAtStartup(QCoreApplication::applicationFilePath());

    app = new MyApp();
    app->applyWindowOptions();
    // Started with the OS, or set to: only the tray icon shows.
    if (!startHidden) {
        app->show();
        app->activateWindow();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(MyApp::title);
    QApplication::setApplicationName(MyApp::title);
    // Closing the window only hides it; the client lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    QPointer<MyApp> app;
    startUp(app);
    const int code = application.exec();
    // The tray's quit destroys the window itself.
    delete app.data();
    return code;
}
