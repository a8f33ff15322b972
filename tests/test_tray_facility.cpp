// The Qt tray on a real X display, with trayer started here as the tray host:
// icon errors, the keyed menu, and which press does what.
#include "errors.h"
#include "platform/tray_facility_qt.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Fifteen seconds, the timeout for every wait on trayer and the display: its start, the tray
// appearing, the icon window, the menu showing and trayer exiting.
constexpr int kLongWait = 15000;

// Five items: a disabled status line, the enabled toggle at index 2 (the item the click check
// compares against), and Quit. Separators carry no key, no label and are disabled.
const QList<TrayMenuItem> kDisconnectedMenu{
    {"status", TrayMenuItem::Normal, "Status: Disconnected", false},
    {"", TrayMenuItem::Separator, "", false},
    {"toggle_connection", TrayMenuItem::Normal, "Connect", true},
    {"", TrayMenuItem::Separator, "", false},
    {"quit", TrayMenuItem::Normal, "Quit", true},
};

// The menu's actions as "key|label|on/off", separators as "---".
QStringList describe(const QMenu &menu)
{
    QStringList lines;
    // For example, the disabled status item gives "status|Status: Disconnected|off", because the
    // key is read back from the action's data.
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator())
            lines << QStringLiteral("---");
        else
            lines << action->data().toString() + QLatin1Char('|') + action->text()
                    + (action->isEnabled() ? QStringLiteral("|on") : QStringLiteral("|off"));
    }
    return lines;
}

// Returns the first non-separator action whose data equals the key, or nullptr when no action
// matches.
QAction *actionFor(const QMenu &menu, const QString &key)
{
    for (QAction *action : menu.actions())
        if (!action->isSeparator() && action->data().toString() == key)
            return action;
    return nullptr;
}

// The window Qt draws the icon in once the host has embedded it.
QWidget *iconWindow()
{
    // Matches on Qt's internal class name and needs the window to be visible, so this stays null
    // until the host has embedded the icon; the press test polls on it.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

// Each test, and each data row, gets a fresh QtTrayFacility from init. Only the tests that need a
// host start trayer, and cleanup takes down both the facility and trayer.
class TrayFacilityTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString iconPath;
    // Null until startTrayHost runs, so cleanup has nothing to stop after the icon-error rows.
    std::unique_ptr<QProcess> trayer;
    std::unique_ptr<QtTrayFacility> tray;

    // A failing QVERIFY here returns only from this helper, which is why each caller checks
    // QTest::currentTestFailed before going on.
    void startTrayHost()
    {
        trayer = std::make_unique<QProcess>();
        // trayer's error output goes to the test's own stderr, so a failure to start is visible in
        // the run.
        trayer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayer->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                                 QStringLiteral("--widthtype"), QStringLiteral("request")});
        QVERIFY2(trayer->waitForStarted(kLongWait), qPrintable(trayer->errorString()));
        // trayer can be running before it has claimed the tray, so availability is polled rather
        // than checked once.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), kLongWait);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs an X display (DISPLAY, QT_QPA_PLATFORM=xcb); run it through the test script");
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            QSKIP("trayer is not installed (scripts/install-deps.sh installs it)");
        // The "no tray host" row and the host tests both need trayer to be the only host, which
        // one started here and stopped in cleanup can guarantee.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("Another tray host already runs on this display; these tests need it to themselves");
        QVERIFY(dir.isValid());
        // The 32x32 solid icon written here is loaded by the host tests, and also by the "no tray
        // host" row, which names the same file.
        iconPath = dir.filePath(QStringLiteral("tray.ico"));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(QColor(0xff2f80ed));
        QVERIFY(image.save(iconPath, "ICO"));
    }

    void init() { tray = std::make_unique<QtTrayFacility>(); }

    void cleanup()
    {
        // The facility goes first, while trayer may still run. Then trayer gets terminate, and
        // kill if it has not exited within kLongWait.
        tray.reset();
        if (trayer && trayer->state() != QProcess::NotRunning) {
            trayer->terminate();
            if (!trayer->waitForFinished(kLongWait)) {
                trayer->kill();
                trayer->waitForFinished(kLongWait);
            }
        }
        trayer.reset();
    }

    // Runs before any tray host exists.
    void iconErrors_data()
    {
        QTest::addColumn<QString>("file");    // under the temporary folder
        QTest::addColumn<QByteArray>("content"); // written there first, unless empty
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file") << "absent.ico" << QByteArray() << "Cannot load the tray icon from ";
        QTest::newRow("not an image") << "broken.ico" << QByteArray("not an icon") << "Cannot load the tray icon from ";
        // The icon file is valid, but no host has been started, so the failure must come from the
        // missing tray rather than from loading.
        QTest::newRow("no tray host") << "tray.ico" << QByteArray() << "No system tray is available";
    }

    void iconErrors()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = dir.filePath(file);
        // With empty content nothing is written: the missing-file row then has no file at all, and
        // the no-host row keeps the icon made in initTestCase.
        if (!content.isEmpty()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        try {
            tray->setIcon(path);
            // Reached only if setIcon returned without throwing.
            QFAIL("setIcon succeeded");
        } catch (const PlatformError &e) {
            QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
        }
        // After a failed setIcon the icon must not have been shown.
        QVERIFY(!tray->systemTrayIcon()->isVisible());
    }

    // The menu carries the keys, is not Qt's own context menu, and a click
    // reports the item as it was set.
    void menuWithHost()
    {
        startTrayHost();
        // The helper's QVERIFY has already recorded the failure; going on would only pile up
        // follow-on errors.
        if (QTest::currentTestFailed())
            return;
        tray->setIcon(iconPath);
        tray->setToolTip(QStringLiteral("Pellar Grove - Disconnected"));
        QVERIFY(tray->systemTrayIcon()->isVisible());
        QCOMPARE(tray->systemTrayIcon()->toolTip(), QStringLiteral("Pellar Grove - Disconnected"));

        tray->setContextMenu(kDisconnectedMenu);
        QCOMPARE(describe(*tray->menu()), (QStringList{"status|Status: Disconnected|off", "---",
                                                       "toggle_connection|Connect|on", "---", "quit|Quit|on"}));
        QVERIFY(!tray->systemTrayIcon()->contextMenu());

        QSignalSpy clicked(tray.get(), &TrayFacility::menuItemClicked);
        actionFor(*tray->menu(), "toggle_connection")->trigger();
        // Triggering a disabled action emits nothing, so the spy counts only the toggle, whose
        // single argument must equal the item as it was passed in.
        actionFor(*tray->menu(), "status")->trigger(); // disabled: no click
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().first().value<TrayMenuItem>(), kDisconnectedMenu.at(2));

        // A new state while the menu is open refills the same, still open menu.
        tray->popUpContextMenu();
        QTRY_VERIFY_WITH_TIMEOUT(tray->menu()->isVisible(), kLongWait);
        // A copy with the status relabelled and the toggle disabled, as a connecting state would
        // show it.
        QList<TrayMenuItem> connecting = kDisconnectedMenu;
        connecting[0].label = QStringLiteral("Status: Connecting");
        connecting[2] = {"toggle_connection", TrayMenuItem::Normal, "Connecting...", false};
        tray->setContextMenu(connecting);
        QVERIFY(tray->menu()->isVisible());
        // Only the first three lines changed, so only they are compared.
        QCOMPARE(describe(*tray->menu()).mid(0, 3),
                 (QStringList{"status|Status: Connecting|off", "---", "toggle_connection|Connecting...|off"}));
        // Hidden so the open menu does not carry over into the next test.
        tray->menu()->hide();
    }

    // A left press is reported; a right press is reported and opens nothing
    // by itself, so the menu pops once, when asked to.
    void pressesWithHost()
    {
        startTrayHost();
        if (QTest::currentTestFailed())
            return;
        tray->setIcon(iconPath);
        tray->setContextMenu(kDisconnectedMenu);
        QTRY_VERIFY_WITH_TIMEOUT(iconWindow() != nullptr, kLongWait);
        // Both waits are needed: the press is sent to the embedded window, and the facility
        // reports presses only once the icon has a real place on screen.
        QTRY_VERIFY_WITH_TIMEOUT(tray->systemTrayIcon()->geometry().isValid(), kLongWait);

        QSignalSpy left(tray.get(), &TrayFacility::leftPressed);
        QSignalSpy right(tray.get(), &TrayFacility::rightPressed);
        QTest::mousePress(iconWindow(), Qt::LeftButton);
        QTest::mouseRelease(iconWindow(), Qt::LeftButton);
        // Polled with QTRY, because the signal reaches the spy through the event loop, not during
        // mousePress.
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kLongWait);
        QCOMPARE(right.size(), 0);

        QTest::mousePress(iconWindow(), Qt::RightButton);
        QTest::mouseRelease(iconWindow(), Qt::RightButton);
        QTRY_COMPARE_WITH_TIMEOUT(right.size(), 1, kLongWait);
        QCOMPARE(left.size(), 1);
        // The right press was reported, but the menu stays closed until popUpContextMenu is
        // called.
        QVERIFY(!tray->menu()->isVisible());

        tray->popUpContextMenu();
        QTRY_VERIFY_WITH_TIMEOUT(tray->menu()->isVisible(), kLongWait);
        tray->menu()->hide();
    }
};

int main(int argc, char **argv)
{
    // Without a display the test can only skip, and needs a platform to start at all.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A full QApplication is needed for the tray and the menu widgets.
    QApplication app(argc, argv);
    TrayFacilityTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_tray_facility.moc"
