// The Logs tab takes a whole new log twice every 2 seconds. Replacing the
// lines and painting the result must cost the rows on screen plus at most
// one pass over the lines, whether the log has a hundred lines or 100,000.
#include "theme/pellar_theme.h"
#include "views/log_list_view.h"
#include "views/log_tab.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

// About 130 bytes a line, like the tunnel's own; one in five wraps at the
// tab's width.
QStringList makeLines(int count, QChar variant)
{
    static const char *const levels[] = {"info", "info", "debug", "warn", "error"};
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("time=\"2026-12-15T15:%4%1Z\" level=%5 msg=\"Handshake message sent\" "
                                      "udpAddr=\"10.0.%2.%3:4242\" vpnIp=10.1.0.7")
                           .arg(i % 60, 2, 10, QLatin1Char('0'))
                           .arg(i / 256 % 256)
                           .arg(i % 256)
                           .arg(variant)
                           .arg(QLatin1String(levels[i % 5]));
        if (i % 5 == 0)
            line += QStringLiteral(" handshake=\"map[stage:2 style:ix_psk0]\" certName=host-%1 fingerprint=%2")
                        .arg(i)
                        .arg(QString(40, QLatin1Char('f')));
        lines.append(line);
    }
    return lines;
}

std::unique_ptr<LogsTab> shownTab()
{
    auto tab = std::make_unique<LogsTab>();
    tab->resize(480, 640);
    tab->show();
    QApplication::processEvents();
    return tab;
}

void replaceAndPaint(LogsTab &tab, const QStringList &lines)
{
    tab.setLogs(lines);
    tab.listView()->viewport()->repaint();
}

// The usual refresh: the same log with one more line at its end.
void BM_ReplaceGrownLog(benchmark::State &bench)
{
    const int count = static_cast<int>(bench.range(0));
    QStringList grown = makeLines(count + 1, u'5');
    QStringList log = grown.mid(0, count);
    auto tab = shownTab();
    int turn = 0;
    for (auto _ : bench)
        replaceAndPaint(*tab, ++turn % 2 ? grown : log);
    bench.counters["rows made/iter"] =
        benchmark::Counter(static_cast<double>(tab->listView()->rowsMade()), benchmark::Counter::kAvgIterations);
}

// The worst case for the hand-over: equal in length and all but the last
// line, so telling the two apart takes a full pass.
void BM_ReplaceLastLineChanged(benchmark::State &bench)
{
    const int count = static_cast<int>(bench.range(0));
    QStringList lists[2] = {makeLines(count, u'5'), makeLines(count, u'5')};
    lists[1].last() += QStringLiteral(" changed");
    // A deep copy, so the lists share no data and compare line by line.
    for (QString &line : lists[1])
        line = QString(line.constData(), line.size());
    auto tab = shownTab();
    int turn = 0;
    for (auto _ : bench)
        replaceAndPaint(*tab, lists[++turn % 2]);
    bench.counters["rows made/iter"] =
        benchmark::Counter(static_cast<double>(tab->listView()->rowsMade()), benchmark::Counter::kAvgIterations);
}

// Every line new while the user reads the middle of the log: all rows on
// screen are made again.
void BM_ReplaceAllNewScrolled(benchmark::State &bench)
{
    const int count = static_cast<int>(bench.range(0));
    const QStringList lists[2] = {makeLines(count, u'5'), makeLines(count, u'6')};
    auto tab = shownTab();
    replaceAndPaint(*tab, lists[0]);
    tab->listView()->verticalScrollBar()->setValue(tab->listView()->verticalScrollBar()->maximum() / 2);
    int turn = 0;
    for (auto _ : bench)
        replaceAndPaint(*tab, lists[++turn % 2]);
    bench.counters["rows made/iter"] =
        benchmark::Counter(static_cast<double>(tab->listView()->rowsMade()), benchmark::Counter::kAvgIterations);
}

// One wheel notch down and a repaint, as while the user scrolls; rows come
// into view and others are let go.
void BM_ScrollOneNotch(benchmark::State &bench)
{
    const int count = static_cast<int>(bench.range(0));
    auto tab = shownTab();
    replaceAndPaint(*tab, makeLines(count, u'5'));
    LogListView *list = tab->listView();
    const qreal notch = 3 * LogListView::lineHeight();
    for (auto _ : bench) {
        const int before = list->verticalScrollBar()->value();
        list->scrollByPixels(notch);
        if (list->verticalScrollBar()->value() == before)
            list->scrollToTop();
        list->viewport()->repaint();
    }
    bench.counters["rows made/iter"] =
        benchmark::Counter(static_cast<double>(list->rowsMade()), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_ScrollOneNotch)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceGrownLog)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceLastLineChanged)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceAllNewScrolled)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PellarTheme::darkTheme().install(&app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
