// Keeping the service installed and current: the version decision, the
// update-then-install path, the install error table and the program lookup,
// with small stand-in programs in a temporary asset folder.
#include "assets.h"
#include "console_capture.h"
#include "fake_wendle.h"
#include "services/desktop_vpn_service.h"
#include "task_helpers.h"
#include "timing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The answer one verb of the written program gives: an exit code plus the bytes it prints to
// standard output and standard error. The defaults give a silent exit 0, which is what
// writeProgram({}) uses for a plain success.
struct Program
{
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Builds the file name the service looks for in the resources folder. Any build architecture
// string containing "arm" gives arm64 and everything else gives amd64; for example, "arm64" yields
// "wendle-linux-arm64" and "x86_64" yields "wendle-linux-amd64".
QString programName()
{
    const QString arch = QSysInfo::buildCpuArchitecture().contains("arm") ? "arm64" : "amd64";
    return "wendle-linux-" + arch;
}

} // namespace

// Registered so that Program can serve as a QTest data column in installErrors_data and be fetched
// with QFETCH.
Q_DECLARE_METATYPE(Program)

class ServiceInstallTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Stands in for the service the DesktopVpnService asks over HTTP. Tests that close it make
    // initialize find no running service and go on to install.
    std::unique_ptr<FakeWendle> fake;
    // Created in init and reset first in cleanup, while the fake and the folder it depends on
    // still exist.
    std::unique_ptr<DesktopVpnService> service;

    // Sits under the folder passed to assets::setFolder, which is where the lookup line "Looking
    // for wendle binary at" expects the program to be.
    QString programPath() const { return folder->filePath("resources/" + programName()); }
    // The log the written program appends to. It lies outside resources, so it never gets in the
    // way of the program lookup.
    QString callsPath() const { return folder->filePath("calls"); }

    // A program that records its arguments, one call a line, then answers
    // as told for each verb.
    void writeProgram(const Program &install, const Program &update = {})
    {
        // Each call rewrites the whole program, so a test sets all of its answers once, before
        // calling initialize.
        QFile file(programPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes are placed between single quotes exactly as given, so the shell prints them
        // without expanding $ or backslashes.
        auto branch = [](const Program &p) {
            return QByteArray("printf '%s' '") + p.standardOutput + "'; printf '%s' '" + p.standardError
                   + "' >&2; exit " + QByteArray::number(p.exitCode);
        };
        // The script logs "$*" before anything else, so every call is recorded even if it then
        // fails. An update call exits inside its if and never reaches the install branch; every
        // other first argument gets the install answer.
        file.write("#!/bin/sh\necho \"$*\" >> '" + callsPath().toUtf8() + "'\n"
                   "if [ \"$1\" = update ]; then " + branch(update) + "; fi\n" + branch(install) + "\n");
        file.close();
        // Without the owner execute bit the service could not run the file.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // If the log is missing, the program never ran, and an empty list is returned.
    QStringList calls() const
    {
        QFile file(callsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Keeps only the first word of each call. For example, the calls "update" and "install
    // --secret abc" give "update,install", and no calls at all give "".
    QString verbs() const
    {
        QStringList verbs;
        for (const QString &call : calls())
            verbs.append(call.section(' ', 0, 0));
        return verbs.join(',');
    }

private slots:
    // Shrinks the service's waits and polling intervals to a twentieth for every test.
    void initTestCase() { timing::setScale(0.05); }

    // Each test gets a new folder, fake and service, so neither the calls log nor the generated
    // secret carries over from an earlier test.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(folder->path()).mkpath("resources"));
        assets::setFolder(folder->path());
        fake = std::make_unique<FakeWendle>();
        QVERIFY(fake->listen());
        service = DesktopVpnService::_internal();
        service->setBaseUrl(fake->baseUrl());
    }

    // Tears down in the reverse order of init, and clears the assets folder before its directory
    // is removed.
    void cleanup()
    {
        service.reset();
        fake.reset();
        assets::setFolder(QString());
        folder.reset();
    }

    // The rows show the version rule. The message must be a string of digits, and blanks around it
    // are allowed. A value of 4 or more counts as current. A lower value, or one that does not
    // parse (letters, a decimal point, a JSON number, no member), is logged as "running: null" or
    // the number and leads to an update.
    void versionDecision_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("verbs");
        QTest::addColumn<QString>("line");
        const QString upToDate = "Service is up to date (version: %1)";
        const QString outdated = "Service version outdated (running: %1, current: 4), updating...";
        QTest::newRow("4") << QByteArray("{\"message\":\"4\"}") << "" << upToDate.arg(4);
        QTest::newRow("7") << QByteArray("{\"message\":\"7\"}") << "" << upToDate.arg(7);
        QTest::newRow("blanks around 5") << QByteArray("{\"message\":\" 5 \"}") << "" << upToDate.arg(5);
        QTest::newRow("3") << QByteArray("{\"message\":\"3\"}") << "update" << outdated.arg(3);
        QTest::newRow("letter first") << QByteArray("{\"message\":\"a4\"}") << "update" << outdated.arg("null");
        QTest::newRow("decimal point") << QByteArray("{\"message\":\"4.0\"}") << "update" << outdated.arg("null");
        QTest::newRow("JSON number") << QByteArray("{\"message\":4}") << "update" << outdated.arg("null");
        QTest::newRow("no member") << QByteArray("{}") << "update" << outdated.arg("null");
    }

    // The program exits 0 for every verb, so an outdated row ends after update alone and never
    // reaches install.
    void versionDecision()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, verbs);
        QFETCH(QString, line);
        writeProgram({});
        fake->setJson("GET /version", 200, answer);
        ConsoleCapture console;
        await(service->initialize());
        QCOMPARE(this->verbs(), verbs);
        QVERIFY2(console.contains("[DesktopVpnService] " + line), qPrintable(console.lines().join('\n')));
        // The poll starts only after the check, with no request before it.
        QVERIFY(console.indexOf("Starting status polling...") > console.indexOf(line));
    }

    // With the fake closed, no service answers, so initialize goes straight to install. The single
    // call carries the secret the service generated, which is 32 characters long.
    void installWhenNoServiceAnswers()
    {
        fake->close();
        writeProgram({});
        ConsoleCapture console;
        await(service->initialize());
        const QStringList expected{"install --secret " + service->secret()};
        QCOMPARE(calls(), expected);
        QCOMPARE(service->secret().size(), 32);
        const QStringList order{"Ensuring service is installed and up to date...", "Sending req. to service",
                                "Service not running, installing...", "Looking for wendle binary at " + programPath(),
                                "Installing wendle service...", "Service installed successfully",
                                "Starting status polling...", "DesktopVpnService initialized."};
        // Starting at -1 means a missing line, whose indexOf is -1, fails the check just as a line
        // out of order does.
        int last = -1;
        for (const QString &line : order) {
            const int at = console.indexOf("[DesktopVpnService] " + line);
            QVERIFY2(at > last, qPrintable(line));
            last = at;
        }
    }

    // A service that refuses the secret counts as not running.
    void refusedSecretReinstalls()
    {
        // The fake accepts only a different secret, so the service's requests are refused and it
        // installs without trying update first.
        fake->setRequiredSecret("someone-else");
        writeProgram({});
        await(service->initialize());
        QCOMPARE(verbs(), QStringLiteral("install"));
    }

    // Update exits 1 with "update refused" on standard error. That text appears in the reinstall
    // line, and the install that follows succeeds.
    void failedUpdateFallsBackToInstall()
    {
        fake->setJson("GET /version", 200, "{\"message\":\"3\"}");
        writeProgram({}, Program{1, "", "update refused"});
        ConsoleCapture console;
        await(service->initialize());
        QCOMPARE(verbs(), QStringLiteral("update,install"));
        QVERIFY(console.contains("[DesktopVpnService] Could not check service version, attempting to reinstall: "
                                 "Exception: Failed to update service: update refused"));
    }

    // The rows show that only standard error is searched. "-60005" is matched ahead of "-128"
    // wherever it appears, "-128" matches even inside a longer number, and "execution error" has
    // its own text. Any other failure gives "Failed to install service:" followed by standard
    // error.
    void installErrors_data()
    {
        QTest::addColumn<Program>("install");
        QTest::addColumn<QString>("error");
        QTest::newRow("-60005 wins over -128")
            << Program{1, "", "code -128 then -60005"}
            << "Administrator authentication failed. The password dialog may not have appeared properly. "
               "Please ensure you have administrator privileges and try again.";
        QTest::newRow("-128 inside a number") << Program{1, "", "status -12800"}
                                              << "User cancelled the administrator authentication.";
        QTest::newRow("execution error") << Program{1, "", "execution error: denied"}
                                         << "Failed to execute with administrator privileges. This may be due to app "
                                            "sandboxing or security restrictions.";
        QTest::newRow("-128 on standard output only") << Program{2, "-128", "plain failure"}
                                                      << "Failed to install service: plain failure";
    }

    // The failure comes back from initialize, with the exit code and standard output logged before
    // it, and status polling never starts.
    void installErrors()
    {
        QFETCH(Program, install);
        QFETCH(QString, error);
        fake->close();
        writeProgram(install);
        ConsoleCapture console;
        QCOMPARE(failureOf(service->initialize()), std::optional<QString>("Exception: " + error));
        QVERIFY(console.contains(QString("[DesktopVpnService] Installation failed. Exit code: %1").arg(install.exitCode)));
        QVERIFY(console.contains("[DesktopVpnService] Stdout: " + install.standardOutput));
        QVERIFY(console.indexOf("Starting status polling") < 0);
    }

    void missingProgram_data()
    {
        QTest::addColumn<bool>("folderInItsPlace");
        QTest::newRow("nothing there") << false;
        QTest::newRow("a folder of that name") << true;
    }

    // No program is written here. A directory at that path is reported as not found too, so the
    // lookup needs an actual file, not just an existing path.
    void missingProgram()
    {
        QFETCH(bool, folderInItsPlace);
        if (folderInItsPlace)
            QVERIFY(QDir().mkpath(programPath()));
        fake->close();
        QCOMPARE(failureOf(service->initialize()),
                 std::optional<QString>("Exception: Wendle binary not found at: " + programPath()));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Pellar Grove Tests");
    QCoreApplication::setApplicationName("service-install");
    ServiceInstallTest test;
    // qExec runs the private slots in the order they are declared, calling init before each one
    // and cleanup after it.
    return QTest::qExec(&test, argc, argv);
}

#include "test_service_install.moc"
