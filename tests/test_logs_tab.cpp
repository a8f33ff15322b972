// The Logs tab: level colours, copying, the count and empty state, and the
// list that lays out only what is on screen and keeps its place.
#include "pages/vpn_home_page_state.h"
#include "scripted_vpn_service.h"
#include "services/version_service.h"
#include "services/vpn_service_factory.h"
#include "theme/pellar_theme.h"
#include "timing.h"
#include "views/empty_state.h"
#include "views/log_list_view.h"
#include "views/log_tab.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

QStringList numberedLines(int count, const QString &prefix = QStringLiteral("line"))
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(prefix + QLatin1Char(' ') + QString::number(i) + QStringLiteral(" level=info msg=\"ok\""));
    return lines;
}

// One messageRaised emission: its text and how long it is to show.
struct Message
{
    QString text;
    std::chrono::milliseconds duration;
};

} // namespace

class LogsTabTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogsTab> tab;
    // Collected across a test and cleared in init.
    QList<Message> messages;

    // A tab on screen at a size that shows a few dozen rows.
    void showTab(const QStringList &lines = {})
    {
        // A new tab each call; the lambda records every message it raises.
        tab = std::make_unique<LogsTab>();
        connect(tab.get(), &LogsTab::messageRaised, this,
                [this](const QString &text, std::chrono::milliseconds duration) { messages.append({text, duration}); });
        tab->resize(480, 640);
        // Lines are set before show, so the first layout already has them.
        tab->setLogs(lines);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    }

    // Found by object name, so the label must keep the name "lineCount".
    QString countText() const { return tab->findChild<QLabel *>(QStringLiteral("lineCount"))->text(); }
    bool showsEmptyState() const
    {
        // The empty state shows when the stack's current widget is the EmptyState.
        return tab->findChild<QStackedWidget *>()->currentWidget() == tab->findChild<EmptyState *>();
    }
    int visibleRows() const
    {
        // Rows fitting the viewport, rounded up, plus one for a row cut at both ends: a 600-pixel
        // viewport with 20-pixel rows gives 30 + 1 = 31.
        return static_cast<int>(std::ceil(tab->listView()->viewport()->height() / LogListView::singleLineRowHeight())) + 1;
    }

private slots:
    // The controller's start-up update check goes to a closed loopback port.
    void initTestCase()
    {
        QSettings().setValue(VersionService::updateCheckUrlKey, QStringLiteral("https://127.0.0.1:1/app-version.txt"));
    }

    void init() { messages.clear(); }
    void cleanup() { tab.reset(); }

    // The mark must be exactly lowercase "level=" with no spaces; error wins over warn whatever
    // the order, warn over info, "warning" counts as warn, and anything else gets logOther.
    void levelColours_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("colour");
        const PellarTheme &theme = PellarTheme::darkTheme();
        QTest::newRow("error") << "time=1 level=error msg=x" << theme.logError;
        QTest::newRow("error and warn") << "level=warn then level=error" << theme.logError;
        QTest::newRow("warn before info") << "level=info level=warn" << theme.logWarn;
        QTest::newRow("warning") << "level=warning msg=slow" << theme.logWarn;
        QTest::newRow("info") << "level=info" << theme.logInfo;
        QTest::newRow("debug") << "level=debug msg=tick" << theme.logDebug;
        QTest::newRow("upper case") << "level=ERROR msg=x" << theme.logOther;
        QTest::newRow("title case") << "level=Info msg=x" << theme.logOther;
        QTest::newRow("no mark") << "plain text" << theme.logOther;
        QTest::newRow("spaced mark") << "level = error" << theme.logOther;
    }

    void levelColours()
    {
        QFETCH(QString, line);
        QFETCH(QColor, colour);
        QCOMPARE(logLevelColor(line), colour);
        // The row on screen is drawn in the same colour.
        showTab({QStringLiteral("first"), line});
        // The row colour is invalid until the row is painted, so QTRY waits for that first.
        QTRY_VERIFY(tab->listView()->rowColor(1).isValid());
        QCOMPARE(tab->listView()->rowColor(1), colour);
    }

    void countAndEmptyState()
    {
        showTab();
        QCOMPARE(countText(), QStringLiteral("0 lines"));
        QVERIFY(showsEmptyState());
        auto *empty = tab->findChild<EmptyState *>();
        QCOMPARE(empty->title(), QStringLiteral("No Logs Available"));
        QCOMPARE(empty->message(), QStringLiteral("Tap \"Refresh\" to load the latest logs\nfrom your VPN service"));

        // Count and empty state change as soon as setLogs returns.
        tab->setLogs(numberedLines(3));
        QCOMPARE(countText(), QStringLiteral("3 lines"));
        QVERIFY(!showsEmptyState());

        tab->setLogs({});
        QCOMPARE(countText(), QStringLiteral("0 lines"));
        QVERIFY(showsEmptyState());
    }

    void copy_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("message");
        // Lines are joined with newlines and keep their spaces; with no lines the clipboard keeps
        // its old text and a different message is raised.
        QTest::newRow("three lines") << QStringList{"a level=info", "  b  ", "c"} << "a level=info\n  b  \nc"
                                     << "Copied 3 log lines to clipboard";
        QTest::newRow("none") << QStringList{} << "untouched" << "No logs to copy";
    }

    void copy()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, clipboard);
        QFETCH(QString, message);
        showTab(lines);
        // The clipboard is preset so the "none" row proves nothing was written.
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        // Both buttons work with and without lines.
        QTest::mouseClick(tab->findChild<QAbstractButton *>(QStringLiteral("copyButton")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, message);
        // Both cases raise exactly one message shown for 2000 ms.
        QCOMPARE(messages[0].duration, 2000ms);
    }

    void refreshAsksAndShowsControllersLines()
    {
        // The service lives on the stack; the override is cleared only after the inner block
        // destroys the state and tab.
        ScriptedVpnService service;
        VpnServiceFactory::overrideService(&service);
        // Blank, whitespace-only and trailing-newline lines must be dropped, leaving two lines.
        service.logs = QStringLiteral("one level=info\n\n  \ntwo level=error\n");
        {
            VpnHomePageState state(nullptr);
            LogsTab bound(&state);
            // The state must be started and initialized before refresh asks the service.
            state.start();
            QTRY_VERIFY(state.isInitialized());
            const int calls = service.getLogsCalls;
            QTest::mouseClick(bound.findChild<QAbstractButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
            // The request is made during the click, but the lines arrive later, hence QTRY.
            QCOMPARE(service.getLogsCalls, calls + 1);
            QTRY_COMPARE(bound.logs(), (QStringList{"one level=info", "two level=error"}));
            QCOMPARE(bound.findChild<QLabel *>(QStringLiteral("lineCount"))->text(), QStringLiteral("2 lines"));
        }
        VpnServiceFactory::overrideService(nullptr);
    }

    // What replacing the lines of a tab scrolled to the middle costs: rows
    // made (each with its level test) and texts laid out in all.
    QPair<qint64, qint64> replaceCost(int count)
    {
        showTab(numberedLines(count, QStringLiteral("first")));
        LogListView *list = tab->listView();
        // Scrolled to the middle and repainted so layout counters cover a real on-screen pass
        // before the replace.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        list->viewport()->repaint();
        const qint64 rows = list->rowsMade();
        const qint64 layouts = list->layoutsDone();
        // count + 1 lines with a new prefix, so every line differs and the length changes.
        tab->setLogs(numberedLines(count + 1, QStringLiteral("second")));
        list->viewport()->repaint();
        return {list->rowsMade() - rows, list->layoutsDone() - layouts};
    }

    // A refresh lays out the rows on screen and the few at the end that set
    // the scroll range, however long the log: never a pass over every row.
    void replacingCostsVisibleRowsOnly()
    {
        const QPair<qint64, qint64> shortLog = replaceCost(100);
        const QPair<qint64, qint64> longLog = replaceCost(100000);
        // Equal costs for 100 and 100000 lines show the cost does not grow with log length.
        QCOMPARE(longLog, shortLog);
        LogListView *list = tab->listView();
        QVERIFY(longLog.first > 0 && longLog.first <= visibleRows());
        // Only the rows on screen are held once painted.
        QVERIFY(list->rowsHeld() > 0 && list->rowsHeld() <= visibleRows());

        // The same lines again, in a list of their own, lay out nothing.
        const qint64 rows = list->rowsMade();
        // rows was read just above; both counters must stay put.
        const qint64 layouts = list->layoutsDone();
        QStringList same;
        for (const QString &line : tab->logs())
            same.append(QString(line.constData(), line.size()));
        tab->setLogs(same);
        list->viewport()->repaint();
        QCOMPARE(list->rowsMade(), rows);
        QCOMPARE(list->layoutsDone(), layouts);
    }

    void refreshKeepsScrollOffset_data()
    {
        QTest::addColumn<int>("newCount");
        QTest::addColumn<bool>("kept");
        // 1000 lines scrolled to row 500; more lines or the same count keep row, offset and bar
        // value, but 450 lines end before row 500.
        QTest::newRow("more lines") << 1500 << true;
        QTest::newRow("same count, new text") << 1000 << true;
        QTest::newRow("fewer lines than the offset") << 450 << false;
    }

    void refreshKeepsScrollOffset()
    {
        QFETCH(int, newCount);
        QFETCH(bool, kept);
        showTab(numberedLines(1000));
        LogListView *list = tab->listView();
        // 500.5 row heights puts row 500 first with half a row scrolled off.
        list->scrollByPixels(500.5 * LogListView::singleLineRowHeight());
        const int row = list->firstVisibleRow();
        const qreal offset = list->firstRowOffset();
        QCOMPARE(row, 500);
        const int barValue = list->verticalScrollBar()->value();

        tab->setLogs(numberedLines(newCount, QStringLiteral("next")));
        if (kept) {
            QCOMPARE(list->firstVisibleRow(), row);
            QCOMPARE(list->firstRowOffset(), offset);
            QCOMPARE(list->verticalScrollBar()->value(), barValue);
        } else {
            // Past the new end: the last rows fill the view.
            QVERIFY(list->firstVisibleRow() < newCount);
            QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
            // The maximum must be above zero, so 450 lines still overflow the view and the end is
            // a real position.
            QVERIFY(list->verticalScrollBar()->maximum() > 0);
        }
    }

    void scrollBarReachesBothEnds()
    {
        showTab(numberedLines(200));
        LogListView *list = tab->listView();
        QScrollBar *bar = list->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The last row ends at the bottom of the view.
        const qreal hidden = (200 - list->firstVisibleRow()) * LogListView::singleLineRowHeight() - list->firstRowOffset();
        QVERIFY(qAbs(hidden - list->viewport()->height()) < 0.01);
        // Scrolling past the end clamps to the maximum.
        list->scrollByPixels(1000);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(0);
        QCOMPARE(list->firstVisibleRow(), 0);
        QCOMPARE(list->firstRowOffset(), 0.0);
    }

    void longLinesWrapWithinTheirRow()
    {
        // The test relies on this 411-character line wrapping to more than three single rows'
        // height at this width.
        const QString longLine = QStringLiteral("level=warn ") + QString(400, QLatin1Char('x'));
        showTab(QStringList{longLine} + numberedLines(100));
        LogListView *list = tab->listView();
        // Three single rows' worth of scrolling is still inside the long row.
        list->scrollByPixels(3 * LogListView::singleLineRowHeight());
        QCOMPARE(list->firstVisibleRow(), 0);

        tab->setLogs(QStringList{QStringLiteral("short")} + numberedLines(100));
        list->scrollToTop();
        list->scrollByPixels(3 * LogListView::singleLineRowHeight());
        // With a short first line the same scroll reaches row 3.
        QCOMPARE(list->firstVisibleRow(), 3);
    }

    void selectionStaysInOneRow()
    {
        showTab({QStringLiteral("alpha level=info"), QStringLiteral("beta"), QStringLiteral("gamma")});
        LogListView *list = tab->listView();
        QWidget *viewport = list->viewport();
        const int rowHeight = qRound(LogListView::singleLineRowHeight());
        // Press inside the first row, then drag down over the third.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(30, rowHeight / 2));
        QTest::mouseMove(viewport, QPoint(5, 2 * rowHeight + rowHeight / 2));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 2 * rowHeight + rowHeight / 2));
        QCOMPARE(list->selectedRow(), 0);
        QVERIFY(!list->selectedText().isEmpty());
        QVERIFY(QStringLiteral("alpha level=info").endsWith(list->selectedText()));
        QVERIFY(list->selectedText().endsWith(QStringLiteral("level=info")));

        QApplication::clipboard()->clear();
        list->setFocus();
        // The standard Copy shortcut puts exactly the selection on the clipboard.
        QTest::keySequence(list, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), list->selectedText());

        // A double click selects the whole text of row 1.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(5, rowHeight + rowHeight / 2));
        QCOMPARE(list->selectedRow(), 1);
        QCOMPARE(list->selectedText(), QStringLiteral("beta"));
    }

    // Coming back to the tab opens the list at the top; hiding the whole
    // window (to the tray) and showing it again keeps the place.
    void opensAtTopWhenTabIsShown()
    {
        QWidget window;
        auto *pages = new QStackedWidget(&window);
        auto *other = new QWidget;
        auto *logs = new LogsTab;
        // Logs is added first, so it is the current page when the window shows.
        pages->addWidget(logs);
        pages->addWidget(other);
        window.resize(480, 640);
        pages->resize(480, 640);
        logs->setLogs(numberedLines(1000));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        logs->listView()->scrollByPixels(3000);
        const int row = logs->listView()->firstVisibleRow();
        QVERIFY(row > 0);
        // Hiding and showing the whole window keeps the row.
        window.hide();
        window.show();
        QCOMPARE(logs->listView()->firstVisibleRow(), row);

        pages->setCurrentWidget(other);
        // Switching away and back opens the list at the top.
        pages->setCurrentWidget(logs);
        QCOMPARE(logs->listView()->firstVisibleRow(), 0);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Pellar Grove Tests");
    QCoreApplication::setApplicationName("logs-tab");
    // The theme is installed before any test, since the colour checks compare with its log
    // colours.
    PellarTheme::darkTheme().install(&app);
    timing::setScale(0.05);
    LogsTabTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_logs_tab.moc"
