// Storing a large configuration: read, complete, write JSON, write the
// preferences store. Configurations of big overlay networks run to megabytes.

#include "services/config_service.h"
#include "services/yaml_reader.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

QByteArray pem(const char *kind, int lines)
{
    QByteArray text = QByteArray("-----BEGIN NEBULA ") + kind + "-----\n";
    for (int i = 0; i < lines; ++i)
        text += "    " + QByteArray(64, char('A' + i % 26)) + "\n";
    return text + "    -----END NEBULA " + kind + "-----\n";
}

QByteArray address(const char *prefix, int i)
{
    return prefix + QByteArray::number(i / 256 % 256) + "." + QByteArray::number(i % 256);
}

// About 2 MB of YAML in the shape of a large network's configuration.
QByteArray largeYaml()
{
    QByteArray text = "pki:\n  ca: |\n    " + pem("CERTIFICATE", 6) + "  cert: |\n    " + pem("CERTIFICATE", 6)
        + "  key: |\n    " + pem("X25519 PRIVATE KEY", 2);
    text += "static_host_map:\n";
    for (int i = 1; i <= 15000; ++i)
        text += "  \"" + address("10.42.", i) + "\": [\"" + address("198.51.", i) + ":4242\", \"" + address("203.0.", i)
            + ":4242\"]\n";
    text += "lighthouse:\n  am_lighthouse: false\n  interval: 60\n  hosts:\n";
    for (int i = 1; i <= 4000; ++i)
        text += "    - \"" + address("10.42.", i) + "\"\n";
    text += "firewall:\n  outbound:\n    - port: any\n      proto: any\n      host: any\n  inbound:\n";
    for (int i = 0; i < 12000; ++i)
        text += "    - port: " + QByteArray::number(1024 + i) + "\n      proto: " + (i % 2 ? "tcp" : "udp")
            + "\n      groups:\n        - team-" + QByteArray::number(i % 97) + "\n        - site-" + QByteArray::number(i % 13)
            + "\n";
    return text;
}

void saveConfig(benchmark::State &state, const QString &text)
{
    for (auto _ : state)
        QCoro::waitFor(ConfigService::saveConfig(text));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
    state.counters["input_MB"] = text.toUtf8().size() / 1e6;
}

void BM_SaveConfig_Yaml(benchmark::State &state)
{
    saveConfig(state, QString::fromUtf8(largeYaml()));
}

void BM_SaveConfig_MinifiedJson(benchmark::State &state)
{
    saveConfig(state, QString::fromStdString(readYaml(largeYaml().toStdString()).dump()));
}

// ordered_json finds keys by a linear search; the reader must not.
void BM_ReadYaml_100kKeyMapping(benchmark::State &state)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "host" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(readYaml(text));
}

BENCHMARK(BM_SaveConfig_Yaml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveConfig_MinifiedJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadYaml_100kKeyMapping)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellar Grove Bench"));
    QCoreApplication::setApplicationName(QStringLiteral("Pellar Grove Bench"));

    benchmark::Initialize(&argc, argv);
    // A failing save would leave waitFor waiting; make sure the input reads.
    readYaml(largeYaml().toStdString());

    // saveConfig writes the whole configuration to the console on every run;
    // send that to /dev/null and the report to stderr.
    std::fflush(stdout);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0)
        ::dup2(devNull, STDOUT_FILENO);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
