// The stored configuration: what gets stored for a given text, what is refused,
// the site name, clearing, the file pick, and real Nebula accepting the result.

#include "console_capture.h"
#include "errors.h"
#include "services/config_service.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

namespace {

// QCoro 0.8's waitFor never returns when the task throws, so tasks run here.
template<typename T>
T run(QCoro::Task<T> task)
{
    // Drives the task to its end inside a local event loop. The driver coroutine awaits the task,
    // catches any exception into error, then sets done and quits the loop, so run returns only
    // after the task has finished or failed.
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    // For a void task, the optional holds a bool so the declaration stays well formed; it is never
    // filled in that case.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    // Capturing by reference is sound because run does not return until the driver has set done.
    auto driver = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    // The driver starts running at once. If the task completes without suspending, done is already
    // true and quit has already been called. Entering exec then would wait with nothing left to
    // quit the loop, so the check below skips it.
    auto running = driver();
    if (!done)
        loop.exec();
    // Rethrowing here lets callers such as failureOf and uploadReadsPickedFile catch the task's
    // own exception type.
    if (error)
        std::rethrow_exception(error);
    // result holds a value whenever no error was caught, so dereferencing it is valid here.
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The first line of the error's text, or "no error".
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    // For errorText output "A\nB", section with bounds 0,0 keeps "A". The expected errors in the
    // data rows are therefore only their first lines.
    try {
        run(std::move(task));
    } catch (const std::exception &error) {
        return errorText(error).section(u'\n', 0, 0);
    }
    return QStringLiteral("no error");
}

// Absence becomes visible text, so a QCOMPARE against expected JSON fails with a readable value
// instead of an empty optional.
QString stored()
{
    return run(ConfigService::loadSavedConfig()).value_or(QStringLiteral("<nothing stored>"));
}

// These are the default members expected to be filled in, as exact JSON text. Stored results are
// compared character by character, so key order, spacing and the quoted numbers such as "4242",
// "1300" and "500" all matter.
const QString logging = QStringLiteral(R"("logging":{"format":"text","level":"info"})");
const QString listen = QStringLiteral(R"("listen":{"host":"0.0.0.0","port":"4242"})");
const QString punchy = QStringLiteral(R"("punchy":{"punch":true,"respond":true})");
const QString tun = QStringLiteral(
    R"("tun":{"dev":"nebula1","disabled":false,"drop_local_broadcast":false,"drop_multicast":false,"mtu":"1300","routes":[],"tx_queue":"500","unsafe_routes":[]})");
const QString firewall = QStringLiteral(
    R"("firewall":{"conntrack":{"default_timeout":"10m","tcp_timeout":"12m","udp_timeout":"3m"},"inbound":[{"host":"any","port":"any","proto":"any"}],"inbound_action":"drop","outbound":[{"host":"any","port":"any","proto":"any"}],"outbound_action":"drop"})");

// Joins members in the given order. For example, object({"\"a\":1", logging}) gives
// {"a":1,"logging":{...}}.
QString object(const QStringList &members)
{
    return u'{' + members.join(u',') + u'}';
}

// Runs a tool to its end; stops it by its pid when it overruns. The exit code,
// or -1 when it did not start or finish normally.
int runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    // Merged channels put stderr into the same output, so a failing tool's message reaches the
    // warning below.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot start within 30 seconds counts as -1, and the output is left
    // untouched.
    if (!process.waitForStarted(30000))
        return -1;
    // Up to 120 seconds for a run. After kill, the further wait reaps the process before the -1 is
    // returned.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        return -1;
    }
    // Read only after the process has finished, so the whole output is available at once.
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    // A crash gives -1 even though its output has already been handed back.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    // A nonzero exit prints the tool's text, which makes a failing QCOMPARE on the code
    // explainable.
    if (process.exitCode() != 0)
        qWarning("%s: %s", qPrintable(program), text.constData());
    return process.exitCode();
}

// Returns the first shown QFileDialog among top-level windows, or null. Callers check the result
// with QVERIFY before using it.
QFileDialog *visibleFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// True only when every byte was written. Empty content writes 0 of 0 bytes and still yields an
// existing empty file, which the "empty" upload row depends on.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Every test works against the preferences store that main places in a temporary folder, and init
// empties that store before each run.
class TestConfigStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and before each data row, so no row sees what
    // an earlier one stored. sync pushes the cleared state to disk at once.
    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // Each row pairs the text given to saveConfig with the exact JSON expected in the store.
    void savesCompletedJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("json");

        // An empty mapping receives all five defaults, in the fixed order logging, listen, punchy,
        // tun, firewall.
        QTest::newRow("empty mapping") << QStringLiteral("{}")
                                       << QStringLiteral(
                                              R"({"logging":{"format":"text","level":"info"},"listen":{"host":"0.0.0.0","port":"4242"},"punchy":{"punch":true,"respond":true},"tun":{"dev":"nebula1","disabled":false,"drop_local_broadcast":false,"drop_multicast":false,"mtu":"1300","routes":[],"tx_queue":"500","unsafe_routes":[]},"firewall":{"conntrack":{"default_timeout":"10m","tcp_timeout":"12m","udp_timeout":"3m"},"inbound":[{"host":"any","port":"any","proto":"any"}],"inbound_action":"drop","outbound":[{"host":"any","port":"any","proto":"any"}],"outbound_action":"drop"}})");

        const QString ownKeysFirst = object({R"("pki":{"ca":"/etc/nebula/ca.crt","key":"/etc/nebula/host.key"})",
                                             R"("static_host_map":{"192.168.100.9":["100.64.22.11:4242"],"192.168.100.1":["100.64.22.12:4242"]})",
                                             logging, listen, punchy, tun, firewall});
        // Block and flow lists, and quoted and unquoted keys, must give the same JSON as the plain
        // JSON text in the next row.
        QTest::newRow("file keys first, yaml") << QStringLiteral("pki:\n"
                                                                 "  ca: /etc/nebula/ca.crt\n"
                                                                 "  key: /etc/nebula/host.key\n"
                                                                 "static_host_map:\n"
                                                                 "  \"192.168.100.9\": [\"100.64.22.11:4242\"]\n"
                                                                 "  192.168.100.1:\n"
                                                                 "    - 100.64.22.12:4242\n")
                                               << ownKeysFirst;
        QTest::newRow("file keys first, same as json")
            << QStringLiteral(R"({ "pki": {"ca": "/etc/nebula/ca.crt", "key": "/etc/nebula/host.key"},
                                   "static_host_map": {"192.168.100.9": ["100.64.22.11:4242"],
                                                       "192.168.100.1": ["100.64.22.12:4242"]} })")
            << ownKeysFirst;

        // A partial listen is not merged with its default: port stays the number 4243 rather than
        // the default string, and listen is not appended again.
        QTest::newRow("partial listen kept as given") << QStringLiteral("listen:\n  port: 4243\n")
                                                      << object({R"("listen":{"port":4243})", logging, punchy, tun, firewall});
        // An empty value for tun and "~" for logging both count as null and are replaced at their
        // own positions. The missing listen, punchy and firewall are appended after b.
        QTest::newRow("null tun filled in place") << QStringLiteral("a: 1\ntun:\nb: x\nlogging: ~\n")
                                                  << object({R"("a":1)", tun, R"("b":"x")", logging, listen, punchy, firewall});
        // Any present value, even of an unexpected type, blocks its default, so nothing is
        // appended.
        QTest::newRow("all five present, any types")
            << QStringLiteral("firewall: {}\ntun: {mtu: 1400}\npunchy: false\nlisten: []\nlogging: text\n")
            << QStringLiteral(R"({"firewall":{},"tun":{"mtu":1400},"punchy":false,"listen":[],"logging":"text"})");
        // Characters the preferences file itself has to escape.
        QTest::newRow("text the store escapes") << QStringLiteral("name: \"caf\u00e9; a,b = \\\\ \\\"q\\\" [x]\"\n")
                                                << object({QStringLiteral("\"name\":\"caf\u00e9; a,b = \\\\ \\\"q\\\" [x]\""), logging,
                                                           listen, punchy, tun, firewall});
        // Scalars keep their types: the unquoted 4242 is an integer, the quoted one is text, and
        // "yes" stays text rather than becoming a boolean.
        QTest::newRow("scalars typed") << QStringLiteral("n: 4242\ns: \"4242\"\nr: 2.5\nb: true\nz: null\nw: yes\n")
                                       << object({R"("n":4242,"s":"4242","r":2.5,"b":true,"z":null,"w":"yes")", logging,
                                                  listen, punchy, tun, firewall});
    }

    // Saves the row's text and compares the stored JSON with the expected text exactly.
    void savesCompletedJson()
    {
        QFETCH(QString, text);
        QFETCH(QString, json);
        run(ConfigService::saveConfig(text));
        QCOMPARE(stored(), json);
    }

    // Each must fail with this error and leave the stored text as it was.
    void refusesAndKeepsStoredText_data()
    {
        // error holds the complete first line of the expected failure, type prefix included.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        // Shared prefix for a top level that is not a mapping; each row appends the kind of value
        // found.
        const QString notMapping = QStringLiteral("TypeError: The configuration must be a mapping at the top level, but it is ");
        // A second document after "---" is refused, even though each document on its own is a
        // valid mapping.
        QTest::newRow("second document") << QStringLiteral("a: 1\n---\nb: 2\n")
                                         << "FormatException: Invalid YAML: Error on line 2, column 1: Only expected one document.";
        QTest::newRow("repeated key") << QStringLiteral("a: 1\nb: 2\na: 3\n")
                                      << "FormatException: Invalid YAML: Error on line 3, column 1: Duplicate mapping key.";
        QTest::newRow("syntax error") << QStringLiteral("a: \"open\n")
                                      << "FormatException: Invalid YAML: Error on line 2, column 1: Found unexpected end of stream while scanning a quoted scalar.";
        QTest::newRow("list") << QStringLiteral("- a\n- b\n") << notMapping + "a list.";
        QTest::newRow("word") << QStringLiteral("hello") << notMapping + "text.";
        QTest::newRow("number") << QStringLiteral("42") << notMapping + "an integer.";
        // Blanks only and empty text both parse as null, so both give the same message.
        QTest::newRow("blanks only") << QStringLiteral("  \n\n   ") << notMapping + "null.";
        QTest::newRow("empty") << QString() << notMapping + "null.";
        QTest::newRow("number key") << QStringLiteral("1: a\n")
                                    << "TypeError: Mapping keys must be text, but the key on line 1, column 1 is an integer.";
        // In "  b: {2: c}", the text "  b: {" is six characters, so the key 2 is at column 7.
        QTest::newRow("nested number key") << QStringLiteral("a:\n  b: {2: c}\n")
                                           << "TypeError: Mapping keys must be text, but the key on line 2, column 7 is an integer.";
        // The location is written with dots for keys and brackets for list indexes, so .inf at
        // index 1 of b under a reads a.b[1].
        QTest::newRow("infinite real") << QStringLiteral("a:\n  b: [1, .inf]\n")
                                       << "TypeError: JSON cannot hold the infinite or not-a-number value at a.b[1]";
        QTest::newRow("not a number") << QStringLiteral("tun: .nan\n")
                                      << "TypeError: JSON cannot hold the infinite or not-a-number value at tun";
        // A lone high surrogate has no UTF-8 encoding, so the text is refused before any YAML
        // parsing.
        QTest::newRow("unpaired surrogate") << (QStringLiteral("a: ") + QChar(0xD800))
                                            << "FormatException: Invalid YAML: The text holds an unpaired surrogate, which has no UTF-8 form.";
        // "a: b" is four characters long, so the NUL character reports column 5.
        QTest::newRow("nul character") << QStringLiteral("a: b") + QChar(0) + QStringLiteral("c")
                                       << "FormatException: Invalid YAML: Error on line 1, column 5: Control characters are not allowed.";
        // a0 holds ten scalars, and each later level lists the previous anchor ten times, so aN
        // would expand to 10^(N+1) scalars. The count passes the limit within the a5 line, at its
        // eighth *a4, which starts at column 38.
        QString bomb = QStringLiteral("a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n");
        for (int level = 1; level <= 9; ++level) {
            const QString previous = QStringLiteral("*a%1").arg(level - 1);
            bomb += QStringLiteral("a%1: &a%1 [%2]\n").arg(level).arg(QStringList(10, previous).join(u','));
        }
        QTest::newRow("alias bomb") << bomb
                                    << "FormatException: Invalid YAML: Error on line 6, column 38: Aliases expand to more than 1000000 values.";
    }

    // A known value is stored first, so an unchanged store can be told apart from an empty one.
    void refusesAndKeepsStoredText()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        // "{kept: yes}" is itself valid YAML, so this save succeeds and fills in the defaults.
        run(ConfigService::saveConfig(QStringLiteral("{kept: yes}")));
        const QString before = stored();
        QCOMPARE(failureOf(ConfigService::saveConfig(text)), error);
        QCOMPARE(stored(), before);
    }

    // Saving writes three diagnostic lines (type, length, content), and in the content line the
    // pki key value is replaced by "[redacted]".
    void diagnosticsHideThePrivateKey()
    {
        const QString key = QStringLiteral("-----BEGIN NEBULA X25519 PRIVATE KEY-----\n"
                                           "c2VjcmV0LXNlY3JldC1zZWNyZXQtc2VjcmV0Cg==\n"
                                           "-----END NEBULA X25519 PRIVATE KEY-----\n");
        // Each line of the key is indented by four spaces so it forms the block literal under
        // "key: |".
        QString indented = key;
        indented.replace(u'\n', QStringLiteral("\n    "));
        ConsoleCapture console;
        run(ConfigService::saveConfig(QStringLiteral("pki:\n  ca: the-ca-text\n  key: |\n    ") + indented));

        // Exactly three lines are expected, so an extra line that might carry the key would also
        // fail the test.
        QCOMPARE(console.lines().size(), 3);
        QCOMPARE(console.lines()[0], QStringLiteral("YAML Doc type: mapping"));
        QVERIFY(console.lines()[1].startsWith(QLatin1String("YAML Doc length: ")));
        QVERIFY(console.lines()[2].startsWith(QLatin1String(R"(YAML Doc content: {"pki":{"ca":"the-ca-text","key":"[redacted]"},"logging":)")));
        // The key's body text must appear in none of the lines, not only in the content line.
        QVERIFY(!console.lines().join(u'\n').contains(QLatin1String("c2VjcmV0")));
        // The stored configuration keeps the key: the service needs it.
        QVERIFY(stored().contains(QString::fromStdString(nlohmann::json(key.toStdString()).dump())));

        // The first two lines come before the document is known to be usable.
        console.clear();
        // The list is refused after the type and length lines were already printed, and no content
        // line follows.
        QVERIFY(failureOf(ConfigService::saveConfig(QStringLiteral("[1, \"é\"]"))).startsWith(QLatin1String("TypeError: ")));
        QCOMPARE(console.lines(), QStringList({QStringLiteral("YAML Doc type: list"), QStringLiteral("YAML Doc length: 7")}));
    }

    // Saving must leave the preferences file without any group or other permission bits.
    void storeFileIsPrivate()
    {
#ifndef Q_OS_LINUX
        QSKIP("file permissions are checked on Linux");
#else
        // The path lies under the XDG_CONFIG_HOME folder that main sets.
        const QString path = QSettings().fileName();
        // Removing the file makes this save create it afresh.
        QFile::remove(path);
        run(ConfigService::saveConfig(QStringLiteral("{}")));
        // All six group and other bits: read, write and execute for each.
        const auto otherAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(!(QFile::permissions(path) & otherAccess));

        // A file left readable by an older version is closed too, keeping its other settings.
        QSettings older;
        older.setValue(QStringLiteral("auto_start_with_os"), true);
        older.sync();
        // Reopening read access here stands for a file left readable, so the next save must close
        // it again.
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        run(ConfigService::saveConfig(QStringLiteral("{}")));
        QVERIFY(!(QFile::permissions(path) & otherAccess));
        // Owner read and write must remain, or the store could no longer be used.
        QVERIFY(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Tightening the permissions must not lose settings unrelated to the configuration.
        QCOMPARE(QSettings().value(QStringLiteral("auto_start_with_os")).toBool(), true);
#endif
    }

    // Clearing an empty store must not throw, and loading afterwards yields no value.
    void clearOnEmptyStore()
    {
        run(ConfigService::clearConfig());
        QVERIFY(!run(ConfigService::loadSavedConfig()));
    }

    // Writes nebula_config and an unrelated setting directly alongside what saveConfig stored.
    // After clearConfig, auto_start_with_os must be the only key left.
    void clearRemovesBothKeysOnly()
    {
        run(ConfigService::saveConfig(QStringLiteral("{}")));
        {
            QSettings settings;
            settings.setValue(QStringLiteral("nebula_config"), QStringLiteral("old"));
            settings.setValue(QStringLiteral("auto_start_with_os"), true);
        }
        run(ConfigService::clearConfig());
        QSettings settings;
        QCOMPARE(settings.allKeys(), QStringList({QStringLiteral("auto_start_with_os")}));
        QVERIFY(!run(ConfigService::loadSavedConfig()));
    }

    // consoleLine is the expected prefix of the single console line, or empty when no output is
    // expected.
    void siteName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("consoleLine");

        // The name is the first key in file order: ".9" comes before ".1" here.
        QTest::newRow("first key in file order") << R"({"static_host_map":{"192.168.100.9":["a:1"],"192.168.100.1":["b:1"]}})"
                                                 << "192.168.100.9" << QString();
        // An empty, missing or null static_host_map yields "Unknown Site" silently.
        QTest::newRow("empty static host map") << R"({"static_host_map":{}})" << "Unknown Site" << QString();
        QTest::newRow("no static host map") << R"({"pki":{}})" << "Unknown Site" << QString();
        QTest::newRow("null static host map") << R"({"static_host_map":null})" << "Unknown Site" << QString();
        // A wrong type gives "Invalid Config" plus one line naming the kind of value found.
        QTest::newRow("static host map a list") << R"({"static_host_map":["192.168.100.1"]})" << "Invalid Config"
                                                << "Error parsing site name from doc: TypeError: static_host_map is a list, not a mapping";
        QTest::newRow("static host map text") << R"({"static_host_map":"192.168.100.1"})" << "Invalid Config"
                                              << "Error parsing site name from doc: TypeError: static_host_map is text, not a mapping";
        QTest::newRow("top level a list") << "[1]" << "Invalid Config"
                                          << "Error parsing site name from doc: TypeError: The configuration is a list, not a mapping";
        // Only JSON is parsed here, so YAML text fails. Only the prefix is checked, because the
        // parser's own message follows "Error: ".
        QTest::newRow("not json") << "pki: {}" << "Invalid Config" << "Error parsing site name: Error: ";
        QTest::newRow("empty text") << "" << "Invalid Config" << "Error parsing site name: Error: ";
    }

    void siteName()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, consoleLine);
        // The capture collects output only while it exists, which covers just the parseSiteName
        // call.
        ConsoleCapture console;
        QCOMPARE(ConfigService::parseSiteName(text), name);
        if (consoleLine.isEmpty()) {
            QVERIFY(console.lines().isEmpty());
        } else {
            QCOMPARE(console.lines().size(), 1);
            QVERIFY2(console.lines()[0].startsWith(consoleLine), qPrintable(console.lines()[0]));
        }
    }

    // What the controller does after an upload: store, read back, name the site.
    void siteNameOfStoredYaml()
    {
        run(ConfigService::saveConfig(QStringLiteral("static_host_map:\n  '10.0.0.9': [a]\n  '10.0.0.1': [b]\n")));
        QCOMPARE(ConfigService::parseSiteName(stored()), QStringLiteral("10.0.0.9"));
    }

    void dialogOffersOnlyConfigFiles()
    {
        // The dialog is already shown when uploadConfigFile returns its task, so the test can
        // inspect it before running the task.
        auto upload = ConfigService::uploadConfigFile();
        QFileDialog *dialog = visibleFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QVERIFY(!dialog->parentWidget());
        // "fileTypeCombo" exists because main forces Qt's own dialog rather than the native one.
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QCOMPARE(types->count(), 1);
        // The single filter entry lists all three patterns in one label.
        QCOMPARE(types->itemText(0), QStringLiteral("Files (*.yaml,*.yml,*.json)"));
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(files);
        QCOMPARE(files->nameFilters(), QStringList({"*.yaml", "*.yml", "*.json"}));

        // Rejecting the dialog stands for pressing Cancel, which makes the pending task fail.
        dialog->reject();
        QCOMPARE(failureOf(std::move(upload)), QStringLiteral("Exception: File upload cancelled"));
    }

    // result is either the decoded text or the first line of the error, with %1 standing for the
    // picked file's path.
    void uploadReadsPickedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("result");

        // The bytes C3 A9 are the UTF-8 form of é, so they decode to "café".
        QTest::newRow("yaml") << QByteArray("pki:\n  ca: caf\xC3\xA9\n") << QStringLiteral("pki:\n  ca: café\n");
        // Whitespace-only content is returned as it is, not treated as empty.
        QTest::newRow("blanks are not empty") << QByteArray(" \n\n") << QStringLiteral(" \n\n");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("Exception: File is empty or could not be read");
        // The byte FF never occurs in valid UTF-8.
        QTest::newRow("invalid utf-8") << QByteArray("a: \xFF\n") << QStringLiteral("FormatException: File %1 is not valid UTF-8 text");
        // E2 begins a three-byte sequence, but only one continuation byte follows before the end
        // of the file.
        QTest::newRow("cut-off sequence") << QByteArray("a: \xE2\x82") << QStringLiteral("FormatException: File %1 is not valid UTF-8 text");
    }

    void uploadReadsPickedFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, result);
        // The temporary folder and its file are removed when the test function returns.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("site.yaml"));
        QVERIFY(writeFile(path, content));

        auto upload = ConfigService::uploadConfigFile();
        QFileDialog *dialog = visibleFileDialog();
        QVERIFY(dialog);
        // Selecting the file and then accepting does what picking it and pressing OK does.
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // public there, as the OK button calls it
        QString outcome;
        // Success and failure both become text, so one QCOMPARE covers every row.
        try {
            outcome = run(std::move(upload));
        } catch (const std::exception &error) {
            outcome = errorText(error);
        }
        // Rows holding %1 receive the actual temporary path before the comparison.
        QCOMPARE(outcome, result.contains(QLatin1String("%1")) ? result.arg(path) : result);
    }

    // The stored JSON is what the service hands to Nebula: Nebula itself must
    // accept it, both for its own example and for a file that relies on our
    // defaults.
    void nebulaAcceptsStoredConfig_data()
    {
        // Exactly one of the two columns is set: example reads the installed example file, while
        // minimal gives inline text that leaves logging, listen, punchy, tun and firewall to the
        // defaults.
        QTest::addColumn<QString>("example");
        QTest::addColumn<QString>("minimal");
        QTest::newRow("nebula's example") << QStringLiteral("example") << QString();
        QTest::newRow("completed by defaults") << QString()
                                               << QStringLiteral("pki:\n"
                                                                 "  ca: /etc/nebula/ca.crt\n"
                                                                 "  cert: /etc/nebula/host.crt\n"
                                                                 "  key: /etc/nebula/host.key\n"
                                                                 "static_host_map:\n"
                                                                 "  \"192.168.100.1\": [\"100.64.22.11:4242\"]\n"
                                                                 "lighthouse:\n"
                                                                 "  hosts: [\"192.168.100.1\"]\n");
    }

    void nebulaAcceptsStoredConfig()
    {
        QFETCH(QString, example);
        QFETCH(QString, minimal);
        // Both programs must be found on the PATH, or the test is skipped.
        if (QStandardPaths::findExecutable(QStringLiteral("nebula")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("nebula-cert")).isEmpty())
            QSKIP("nebula and nebula-cert are not installed (Debian package nebula)");

        QString text = minimal;
        if (!example.isEmpty()) {
            const QString examples = QStringLiteral("/usr/share/doc/nebula/examples/");
            QByteArray bytes;
            // The example is read as plain text or, failing that, decompressed from its gzip copy.
            if (QFile plain(examples + QStringLiteral("config.yml")); plain.open(QIODevice::ReadOnly))
                bytes = plain.readAll();
            else if (QFile::exists(examples + QStringLiteral("config.yml.gz")))
                QCOMPARE(runTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), examples + QStringLiteral("config.yml.gz")}, &bytes), 0);
            else
                QSKIP("nebula's example configuration is not installed");
            text = QString::fromUtf8(bytes);
        }

        // The fresh certificates and the stored JSON all live in this folder and are removed with
        // it.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const auto file = [&](const char *name) { return folder.filePath(QString::fromLatin1(name)); };
        // Creates a throwaway CA whose key then signs the host certificate.
        QCOMPARE(runTool(QStringLiteral("nebula-cert"), {"ca", "-name", "Pellar Grove Test CA", "-out-crt", file("ca.crt"), "-out-key", file("ca.key")}), 0);
        QCOMPARE(runTool(QStringLiteral("nebula-cert"), {"sign", "-name", "host", "-ip", "192.168.100.5/24", "-ca-crt", file("ca.crt"),
                                                         "-ca-key", file("ca.key"), "-out-crt", file("host.crt"), "-out-key", file("host.key")}),
                 0);
        // Every /etc/nebula/ path in the text now points at the fresh files, so nebula can load
        // real certificates and keys.
        text.replace(QStringLiteral("/etc/nebula/"), folder.path() + u'/');

        run(ConfigService::saveConfig(text));
        const QString json = stored();
        QCOMPARE(ConfigService::parseSiteName(json), QStringLiteral("192.168.100.1"));
        QVERIFY(writeFile(file("stored.json"), json.toUtf8()));
        QByteArray output;
        // nebula -test checks the configuration and exits; any nonzero code fails the test, and
        // runTool prints its output.
        QCOMPARE(runTool(QStringLiteral("nebula"), {"-test", "-config", file("stored.json")}, &output), 0);
    }
};

int main(int argc, char *argv[])
{
    // Without a display, the offscreen platform still lets the file dialog be created and driven.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The preferences store lives in a folder of the test's own.
    QTemporaryDir configHome;
    // Set before any QSettings exists, so the store's path lands in this folder. configHome lives
    // until main returns, after every test has run.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    // Qt's own dialog, which the test can drive.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The organization and application names set next choose the file that every
    // default-constructed QSettings opens, so they must be set before qExec runs any test.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellar Grove"));
    QCoreApplication::setApplicationName(QStringLiteral("Pellar Grove"));
    TestConfigStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_config_store.moc"
