// The log arrives whole, twice every 2 seconds: fetching, splitting and
// checking it must stay far below one frame.
#include "fake_wendle.h"
#include "pages/vpn_home_page_state.h"
#include "services/desktop_vpn_service.h"
#include "services/version_service.h"
#include "services/vpn_service_factory.h"
#include "task_helpers.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QSettings>

#include <benchmark/benchmark.h>

namespace {

// About 100 bytes a line, like the tunnel's own; no handshake and no error
// line, so both checks scan everything.
QString makeLog(int lines, QChar variant = u'5')
{
    QString log;
    log.reserve(lines * 110);
    for (int i = 0; i < lines; ++i)
        log += QStringLiteral("time=\"2026-12-15T15:%4%1Z\" level=info msg=\"Handshake message sent\" "
                              "udpAddr=\"10.0.%2.%3:4242\" vpnIp=10.1.0.7\n")
                   .arg(i % 60, 2, 10, QLatin1Char('0')).arg(i / 256 % 256).arg(i % 256).arg(variant);
    return log;
}

// Answers at once, so the benchmark sees only the controller's own work.
class InstantService : public VpnService
{
public:
    QString logs;
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> connect(QString) override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    // A copy: co_return of a member would move it away.
    QCoro::Task<QString> getLogs() override { co_return QString(logs); }
    Broadcast &statusStream() override { return _status; }
    Broadcast &logStream() override { return _log; }
    void dispose() override {}

private:
    Broadcast _status;
    Broadcast _log;
};

// A controller waiting for the handshake, the case where both checks run.
std::unique_ptr<VpnHomePageState> waitingController(VpnService &service)
{
    VpnServiceFactory::overrideService(&service);
    auto state = std::make_unique<VpnHomePageState>(nullptr);
    state->start();
    while (!state->isInitialized())
        QCoreApplication::processEvents();
    service.statusStream().add(QStringLiteral("connected"));
    while (!state->isConnecting())
        QCoreApplication::processEvents();
    return state;
}

// Every fetch a log unlike the last one: each line is copied anew.
void BM_SplitAndCheck(benchmark::State &bench)
{
    InstantService service;
    const QString logs[2] = {makeLog(static_cast<int>(bench.range(0)), u'5'),
                             makeLog(static_cast<int>(bench.range(0)), u'6')};
    service.logs = logs[0];
    auto state = waitingController(service);
    int turn = 0;
    for (auto _ : bench) {
        service.logs = logs[++turn % 2];
        await(state->_getLogs());
    }
    bench.counters["lines"] = static_cast<double>(state->logs().size());
    bench.SetBytesProcessed(bench.iterations() * service.logs.size() * 2);
    state.reset();
    VpnServiceFactory::overrideService(nullptr);
}

// The usual case: the log is the one fetched last time.
void BM_SplitAndCheckUnchanged(benchmark::State &bench)
{
    InstantService service;
    service.logs = makeLog(static_cast<int>(bench.range(0)));
    auto state = waitingController(service);
    for (auto _ : bench)
        await(state->_getLogs());
    state.reset();
    VpnServiceFactory::overrideService(nullptr);
}

// The whole fetch: a request over loopback, decoding the answer, then the
// same split and check.
void BM_FetchSplitAndCheck(benchmark::State &bench)
{
    FakeWendle fake;
    fake.listen();
    fake.setLogs(makeLog(static_cast<int>(bench.range(0))));
    auto client = DesktopVpnService::_internal();
    client->setBaseUrl(fake.baseUrl());
    auto state = waitingController(*client);
    for (auto _ : bench)
        await(state->_getLogs());
    bench.counters["lines"] = static_cast<double>(state->logs().size());
    state.reset();
    VpnServiceFactory::overrideService(nullptr);
}

} // namespace

BENCHMARK(BM_SplitAndCheck)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndCheckUnchanged)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchSplitAndCheck)->Arg(100'000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellar Grove Bench"));
    // The controller's start-up update check must stay on loopback.
    QSettings().setValue(VersionService::updateCheckUrlKey, QStringLiteral("https://127.0.0.1:1/app-version.txt"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
