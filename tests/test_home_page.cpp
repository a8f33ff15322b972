// The main window's page against a scripted service: the header's title and
// Clear Config action, the spinner until the controller is ready, the tab
// strip with pointer and keyboard, and no repaint for a repeated status.
#include "pages/vpn_home_page.h"
#include "pages/vpn_home_page_state.h"
#include "platform/window_facility.h"
#include "scripted_vpn_service.h"
#include "services/vpn_service_factory.h"
#include "services/version_service.h"
#include "theme/header_views.h"
#include "timing.h"
#include "views/spinner.h"
#include "views/vpn_tab.h"

#include <QAccessible>
#include <QApplication>
#include <QSettings>
#include <QtTest>

namespace {

// Every window request from the page becomes a no-op, so the page can ask to show, focus, hide,
// destroy or guard its window while the tests drive the page widget directly.
class QuietWindow : public WindowFacility
{
public:
    void showWindow() override {}
    void focusWindow() override {}
    void hideWindow() override {}
    void destroyWindow() override {}
    void setPreventClose(bool) override {}
};

// Holds the service client's start until the test opens the gate.
class GatedService : public ScriptedVpnService
{
public:
    // True by default, so tests that never touch it start at once; setting it to false before
    // openPage keeps the start waiting and the page on its spinner.
    bool open = true;
    QCoro::Task<> initialize() override
    {
        // Polls in 5 ms sleeps, which hand control back to the event loop, so the test body can
        // flip open between QTRY retries and the start resumes on the next wake.
        while (!open) {
            const auto pause = std::chrono::milliseconds(5);
            co_await QCoro::sleepFor(pause);
        }
        // The scripted start runs only after the gate opens, so anything set on the base, such as
        // a failure, applies at that moment.
        co_await ScriptedVpnService::initialize();
    }
};

// Counts paint events of every widget in one window.
class PaintCounter : public QObject
{
public:
    // Filters the whole application because paint events go to each child widget, not to the
    // window; the destructor removes the filter so the counter stops observing when it goes out of
    // scope.
    explicit PaintCounter(QWidget *window) : _window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int count = 0;
    QStringList painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // Only widgets whose top-level window is the watched one count, so paints of other
            // windows are ignored.
            if (widget && widget->window() == _window) {
                ++count;
                // Class names are kept so a failing comparison shows which widgets repainted.
                painted << QString::fromLatin1(widget->metaObject()->className());
            }
        }
        // Returning false lets every event through; the counter only observes.
        return false;
    }

private:
    QWidget *_window;
};

QImage renderOnBlack(QWidget *widget)
{
    // The image is filled black first, so any part the widget leaves transparent reads as black
    // and only what it draws can pass the brightness test.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    // Returns an empty string when there is no accessible interface, so a missing interface fails
    // the same non-empty checks as a missing name.
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class HomePageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<GatedService> service;
    QuietWindow window;
    std::unique_ptr<VpnHomePage> page;

    // Writes or removes the stored config under the organisation and application names set in
    // main; sync flushes it before a page reads it. The single host-map key is what the VPN tab
    // later shows as its site name.
    void storeConfig(bool stored)
    {
        QSettings settings;
        if (stored)
            settings.setValue("nebula_yaml", "{\"static_host_map\":{\"192.168.100.1\":[\"127.0.0.1:4242\"]}}");
        else
            settings.remove("nebula_yaml");
        settings.sync();
    }

    void openPage()
    {
        // A fresh page each time, built on the service and settings that init prepared.
        page = std::make_unique<VpnHomePage>(&window);
        page->resize(450, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }

    void openReadyPage()
    {
        openPage();
        // Tabs show only once the service has started and the controller is ready, so QTRY waits
        // for that.
        QTRY_VERIFY(page->showsTabs());
    }

private slots:
    void initTestCase() { timing::setScale(0.05); }

    // Runs before every test: a new gated service is registered with the factory and a config is
    // stored, so each test starts configured unless it removes the config.
    void init()
    {
        // The start-up update check must stay on loopback.
        QSettings().setValue(VersionService::updateCheckUrlKey, "https://127.0.0.1:1/app-version.txt");
        service = std::make_unique<GatedService>();
        VpnServiceFactory::overrideService(service.get());
        storeConfig(true);
    }

    void cleanup()
    {
        // The page goes before the service it was built with, and the factory drops its pointer
        // before the service object is freed.
        page.reset();
        VpnServiceFactory::overrideService(nullptr);
        service.reset();
    }

    void titleInTwoColours()
    {
        // Already while the spinner shows.
        service->open = false;
        // With the gate closed the page stays on its spinner, so the title is checked before any
        // tab exists.
        openPage();
        QVERIFY(!page->showsTabs());
        BrandTitle *title = page->title();
        QCOMPARE(title->plainPart() + title->gradientPart(), QStringLiteral("Pellar Grove"));
        const QImage image = renderOnBlack(title);
        int white = 0;
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Dark pixels are skipped: both red and blue under 120, e.g. (100, 100, 100) from
                // the background or antialiased edges.
                if (qMax(pixel.red(), pixel.blue()) < 120)
                    continue;
                // Neutral means the channels lie within 10 of each other, e.g. (250, 245, 248).
                const bool neutral = qAbs(pixel.red() - pixel.green()) < 10 && qAbs(pixel.green() - pixel.blue()) < 10;
                // Pixel centres are tested with +0.5 so a pixel on a rect edge falls on exactly
                // one side.
                if (title->plainRect().contains(QPointF(x + 0.5, y + 0.5))) {
                    QVERIFY2(neutral, qPrintable(pixel.name()));
                    white += pixel.red() > 240;
                } else {
                    QVERIFY(title->gradientRect().contains(QPointF(x + 0.5, y + 0.5)));
                    // Every bright pixel outside the plain part must lie in the gradient rect and
                    // be tinted: green under 70% of the stronger of red and blue, e.g. (200, 60,
                    // 220) passes since 60 < 154, while white (250, 250, 250) fails.
                    QVERIFY2(pixel.green() < 0.7 * qMax(pixel.red(), pixel.blue()), qPrintable(pixel.name()));
                    ++tinted;
                }
            }
        // More than 20 of each, so neither part can pass by drawing nothing.
        QVERIFY(white > 20);
        QVERIFY(tinted > 20);
    }

    void clearConfigOnlyWithConfiguration()
    {
        openReadyPage();
        IconButton *bin = page->clearConfigButton();
        QVERIFY(bin->isVisible());
        QCOMPARE(bin->toolTip(), QStringLiteral("Clear Config"));
        QCOMPARE(accessibleName(bin), QStringLiteral("Clear Config"));
        QCOMPARE(page->vpnTab()->inputs().siteName, QStringLiteral("192.168.100.1"));

        // The click lands at the button's centre; clearing may finish later, so the next check
        // retries.
        QTest::mouseClick(bin, Qt::LeftButton, {}, bin->rect().center());
        QTRY_VERIFY(!page->state()->hasConfig());
        QVERIFY(!bin->isVisible());
        QVERIFY(page->vpnTab()->uploadFirstButton()->isVisible());

        // Started without one: no action in the header at all.
        page.reset();
        // The old page is dropped before the config is removed, so the new page starts from empty
        // settings.
        storeConfig(false);
        openReadyPage();
        QVERIFY(!page->clearConfigButton()->isVisible());
        QVERIFY(!page->vpnTab()->connectionButton()->isVisible());
    }

    void spinnerUntilReadyAndTabPickedMeanwhile()
    {
        service->open = false;
        openPage();
        QVERIFY(page->loadingSpinner()->isVisible());
        QCOMPARE(page->loadingSpinner()->color(), PellarTheme::darkTheme().accent);
        // The start has not failed yet, so only the spinner shows, without a retry.
        QVERIFY(!page->retryButton()->isVisible());

        // The strip works before the tabs show; the pick is kept.
        QAbstractButton *config = page->tabBar()->tabButton(2);
        QTest::mouseClick(config, Qt::LeftButton, {}, config->rect().center());
        // The controller takes the pick at once, before the service is ready.
        QCOMPARE(page->state()->tabController()->index(), 2);
        QVERIFY(config->isChecked());

        service->open = true;
        QTRY_VERIFY(page->showsTabs());
        QVERIFY(!page->loadingSpinner()->isVisible());
        // Geometry is compared only after any slide ends; until then the pages can sit off their
        // final rect.
        QTRY_VERIFY(!page->tabViews()->isSliding());
        QCOMPARE(page->tabViews()->currentIndex(), 2);
        QCOMPARE(page->tabViews()->page(2)->geometry(), page->tabViews()->rect());
        QVERIFY(page->tabViews()->page(2)->isVisible());
        QVERIFY(!page->vpnTab()->isVisible());
        const QRect configTab = page->tabBar()->tabButton(2)->geometry();
        // The pill moves to the selected tab over time, so QTRY waits until it matches the button
        // exactly.
        QTRY_COMPARE(page->tabBar()->pillRect(), QRectF(configTab));

        // A change slides the views over to the new one.
        page->state()->tabController()->setIndex(0);
        // Sliding is already true right after setIndex, so the change animates rather than
        // jumping.
        QVERIFY(page->tabViews()->isSliding());
        QTRY_VERIFY(!page->tabViews()->isSliding());
        QVERIFY(page->vpnTab()->isVisible());
        QVERIFY(!page->tabViews()->page(2)->isVisible());
        QCOMPARE(page->vpnTab()->geometry(), page->tabViews()->rect());
    }

    void failedStartOffersRetry()
    {
        // The scripted start fails with this error; the page keeps its spinner and offers a retry.
        service->initializeFailure = GeneralError("no service program");
        openPage();
        QTRY_VERIFY(page->retryButton()->isVisible());
        QVERIFY(page->loadingSpinner()->isVisible());
        QCOMPARE(page->retryButton()->label(), QStringLiteral("Try again"));
        // The failure is cleared before the click, so the retried start succeeds.
        service->initializeFailure.reset();
        QTest::mouseClick(page->retryButton(), Qt::LeftButton, {}, page->retryButton()->rect().center());
        QTRY_VERIFY(page->showsTabs());
    }

    void keyboardReachesEveryControl()
    {
        openReadyPage();
        // Without a window manager the window may never become active; the
        // keys go straight to the widgets, and focus is read from the window.
        QApplication::setActiveWindow(page.get());

        // Every control has a name a screen reader can read out.
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
            if (button->isVisible())
                QVERIFY2(!accessibleName(button).isEmpty(), button->metaObject()->className());

        // Expected Tab order: the header action, the three tabs, then the VPN tab's two buttons,
        // which are present because init stored a config.
        const QList<QWidget *> order = {page->clearConfigButton(),
                                        page->tabBar()->tabButton(0),
                                        page->tabBar()->tabButton(1),
                                        page->tabBar()->tabButton(2),
                                        page->vpnTab()->connectionButton(),
                                        page->vpnTab()->uploadNewButton()};
        page->clearConfigButton()->setFocus(Qt::TabFocusReason);
        for (int i = 1; i < order.size(); ++i) {
            // Each Tab goes to whichever widget holds focus, and the next focus must be the next
            // entry.
            QTest::keyClick(page->focusWidget(), Qt::Key_Tab);
            QCOMPARE(page->focusWidget(), order[i]);
        }

        // Arrow keys move between tabs; Space on Connect connects.
        page->tabBar()->tabButton(0)->setFocus(Qt::TabFocusReason);
        // Right from tab 0 both selects tab 1 and moves focus to it.
        QTest::keyClick(page->tabBar()->tabButton(0), Qt::Key_Right);
        QCOMPARE(page->state()->tabController()->index(), 1);
        QCOMPARE(page->focusWidget(), page->tabBar()->tabButton(1));
        QTest::keyClick(page->tabBar()->tabButton(1), Qt::Key_Left);
        QCOMPARE(page->state()->tabController()->index(), 0);
        // The slide back must finish so the VPN tab is visible before its button takes focus.
        QTRY_VERIFY(!page->tabViews()->isSliding());

        page->vpnTab()->connectionButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->vpnTab()->connectionButton(), Qt::Key_Space);
        // connectedWith holds one entry per connect request; exactly one is expected.
        QTRY_COMPARE(service->connectedWith.size(), 1);
    }

    void repeatedStatusRepaintsNothing()
    {
        openReadyPage();
        // Installed only after the page is ready, so start-up paints are not counted.
        PaintCounter paints(page.get());
        service->statusStream().add("disconnected");
        QTRY_COMPARE(page->state()->status(), QStringLiteral("disconnected"));
        // Let that change's paints land before counting.
        QTRY_VERIFY(paints.count > 0);
        // settled starts at -1 so the loop runs at least once; it ends when a 100 ms wait adds no
        // paints.
        int settled = -1;
        while (settled != paints.count) {
            settled = paints.count;
            QTest::qWait(100);
        }
        paints.count = 0;
        paints.painted.clear();

        QSignalSpy changes(page->state(), &VpnHomePageState::changed);
        const int fetches = service->getLogsCalls;
        service->statusStream().add("disconnected");
        service->statusStream().add("disconnected");
        // Both repeats must be handled, not dropped: at least two changed signals and two more log
        // fetches. processEvents then flushes pending paints before the list must be empty.
        QTRY_VERIFY(changes.count() >= 2 && service->getLogsCalls >= fetches + 2);
        QCoreApplication::processEvents();
        QCOMPARE(paints.painted, QStringList());

        // The counter does see a change that shows.
        service->statusStream().add("starting");
        // A status that shows does paint, so the empty list above is not a dead counter.
        QTRY_VERIFY(paints.count > 0);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // These names place QSettings apart from other settings, and storeConfig and init write there.
    QCoreApplication::setOrganizationName("Pellar Grove Tests");
    QCoreApplication::setApplicationName("home-page");
    HomePageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_home_page.moc"
