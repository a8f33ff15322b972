// Start with the OS on Linux: the flag, the order in which the switch stores
// it and writes or removes the autostart entry, the failures, and an Exec line
// that runs exactly the client's file whatever its path holds. Everything
// lives in a throwaway XDG_CONFIG_HOME.

#include "console_capture.h"
#include "platform/launch_at_login.h"
#include "services/config_service.h"
#include "task_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// The entry's file name; it also appears in the paths of the expected failure messages below.
const QString entryName = QStringLiteral("pellar-grove.desktop");

QString configHome()
{
    // main points this at a temporary folder before anything runs; folderFollowsXdgConfigHome
    // changes it only for the length of one call.
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString entryPath()
{
    return configHome() + QStringLiteral("/autostart/") + entryName;
}

void removePath(const QString &path)
{
    // Handles both kinds because the blockers left by entryFailureKeepsTheFlag may be a file or a
    // folder.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so a blocker such as "autostart/pellar-grove.desktop/x" turns
    // the entry's path into a non-empty folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The keys of the [Desktop Entry] group, values as written (still escaped).
QMap<QString, QString> readEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Each group header decides whether the lines after it count; keys of other groups are
        // ignored, and a repeated key keeps its last value.
        if (line.startsWith(u'['))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

// Reads an Exec value back as a launcher does, by the Desktop Entry
// Specification's rules: first the string escapes, then the quoting of
// arguments, then "%%" as a literal '%'. Anything the rules leave undefined
// (an unknown escape, a reserved character outside quotes, a field code)
// yields nothing, so a sloppy writer fails here rather than on someone's desktop.
std::optional<QStringList> parseExec(const QString &value)
{
    // First pass, the string escapes: for example "a\sb" becomes "a b". Any other letter after a
    // backslash is undefined and rejects the value.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            unescaped += value[i];
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's': unescaped += u' '; break;
        case 'n': unescaped += u'\n'; break;
        case 't': unescaped += u'\t'; break;
        case 'r': unescaped += u'\r'; break;
        case '\\': unescaped += u'\\'; break;
        default: return std::nullopt;
        }
    }

    // Outside double quotes these characters must not appear bare; inside quotes only '"', '`',
    // '$' and '\' may follow a backslash.
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList arguments;
    qsizetype i = 0;
    while (i < unescaped.size()) {
        // Runs of spaces only separate arguments and produce no empty ones.
        if (unescaped[i] == u' ') {
            ++i;
            continue;
        }
        QString argument;
        if (unescaped[i] == u'"') {
            // An unterminated quote rejects the value; for example the quoted text a\$b yields the
            // argument a$b.
            for (++i;; ++i) {
                if (i == unescaped.size())
                    return std::nullopt;
                const QChar c = unescaped[i];
                if (c == u'"')
                    break;
                if (c == u'\\') {
                    if (++i == unescaped.size() || !QStringLiteral("\"`$\\").contains(unescaped[i]))
                        return std::nullopt;
                }
                argument += unescaped[i];
            }
            // Steps past the closing quote.
            ++i;
        } else {
            for (; i < unescaped.size() && unescaped[i] != u' '; ++i) {
                if (reserved.contains(unescaped[i]))
                    return std::nullopt;
                argument += unescaped[i];
            }
        }
        // Last pass, quoted or not: "100%%" becomes "100%", while a lone '%' or a field code such
        // as "%f" rejects the value.
        QString literal;
        for (qsizetype j = 0; j < argument.size(); ++j) {
            if (argument[j] == u'%') {
                if (++j == argument.size() || argument[j] != u'%')
                    return std::nullopt;
            }
            literal += argument[j];
        }
        arguments.append(literal);
    }
    return arguments;
}

bool storedFlag()
{
    // Read through ConfigService, which is the value the code under test reports, not the raw
    // settings entry.
    return await(ConfigService::getAutoStartWithOS());
}

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each test starts with no autostart folder and no stored flag.
        removePath(configHome() + QStringLiteral("/autostart"));
        QSettings().remove(QStringLiteral("auto_start_with_os"));
    }

    // Runs first: start-up has not configured the process's facility yet.
    void switchBeforeStartUpFailsButStoresTheFlag_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void switchBeforeStartUpFailsButStoresTheFlag()
    {
        QFETCH(bool, enabled);
        QVERIFY(!launchAtLogin().isConfigured());
        // The opposite value is stored first, so reading back the new value proves the failing
        // call still stored it.
        QSettings().setValue(QStringLiteral("auto_start_with_os"), !enabled);
        ConsoleCapture console;

        const QString cause = QStringLiteral("PlatformException: Unsupported operation: launch at login has not been configured");
        // The error is wrapped once more for the caller, while the console gets the unwrapped
        // cause once.
        QCOMPARE(failureOf(ConfigService::setAutoStartWithOS(enabled)), QStringLiteral("Exception: Failed to set auto-start: ") + cause);
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Error setting auto-start: ") + cause});
        QCOMPARE(storedFlag(), enabled);
        QVERIFY(!QFileInfo::exists(entryPath()));
    }

    void flagReadsBack_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("line");
        // Only real booleans count; text or a number reads as false and logs one line naming the
        // stored value.
        QTest::newRow("unset") << QVariant() << false << QString();
        QTest::newRow("true") << QVariant(true) << true << QString();
        QTest::newRow("false") << QVariant(false) << false << QString();
        QTest::newRow("text") << QVariant(QStringLiteral("yes")) << false
                              << QStringLiteral("Error getting auto-start setting: TypeError: stored value \"yes\" is not a boolean");
        QTest::newRow("number") << QVariant(1) << false
                                << QStringLiteral("Error getting auto-start setting: TypeError: stored value \"1\" is not a boolean");
    }
    void flagReadsBack()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        QFETCH(QString, line);
        // The unset row writes nothing, so the key removed by init stays absent.
        if (stored.isValid()) {
            QSettings settings;
            settings.setValue(QStringLiteral("auto_start_with_os"), stored);
            settings.sync();
        }
        ConsoleCapture console;
        QCOMPARE(storedFlag(), expected);
        QCOMPARE(console.lines(), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void switchWritesAndRemovesTheEntry()
    {
        ConsoleCapture console;
        // A path with a space, to check how the Exec value quotes it.
        await(ConfigService::initializeLaunchAtStartup(QStringLiteral("/opt/Pellar Grove/pellar-grove")));
        // Configuring only records the path; the folder appears at the first switch on.
        QVERIFY2(!QFileInfo::exists(configHome() + QStringLiteral("/autostart")), "configuring writes nothing");

        // Switching on twice rewrites the entry and still leaves exactly one file in the folder.
        for (int round = 0; round < 2; ++round) {
            await(ConfigService::setAutoStartWithOS(true));
            QVERIFY(storedFlag());
            QCOMPARE(QDir(configHome() + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                     QStringList{entryName});
            const auto entry = readEntry(entryPath());
            QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
            QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Pellar Grove"));
            // The path is quoted whole; the next test shows quoting even without a space.
            QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("\"/opt/Pellar Grove/pellar-grove\""));
        }

        // Off twice: the second finds nothing to remove, which is no failure.
        for (int round = 0; round < 2; ++round) {
            await(ConfigService::setAutoStartWithOS(false));
            QVERIFY(!storedFlag());
            QVERIFY(!QFileInfo::exists(entryPath()));
        }
        // Success stays silent, removal of an absent entry included.
        QCOMPARE(console.lines(), QStringList());
    }

    // The desktop's settings may switch an entry off inside the file; turning
    // the setting on again has to replace it, not keep it.
    void switchingOnReplacesAnEntryTurnedOffElsewhere()
    {
        await(ConfigService::initializeLaunchAtStartup(QStringLiteral("/opt/pellar-grove/new")));
        QVERIFY(writeFile(entryPath(), "[Desktop Entry]\nType=Application\nName=Pellar Grove\nExec=/old/place\n"
                                       "X-GNOME-Autostart-enabled=false\nHidden=true\n"));
        await(ConfigService::setAutoStartWithOS(true));
        const auto entry = readEntry(entryPath());
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("\"/opt/pellar-grove/new\""));
        // The rewritten entry is enabled and carries no Hidden key from the old file.
        QCOMPARE(entry.value(QStringLiteral("X-GNOME-Autostart-enabled")), QStringLiteral("true"));
        QVERIFY(!entry.contains(QStringLiteral("Hidden")));
    }

    void entryFailureKeepsTheFlag_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("cause");
        // Root ignores permissions, so the blockers are things in the way.
        QTest::newRow("on, autostart is a file") << true << QStringLiteral("autostart")
                                                 << QStringLiteral("PlatformException: Cannot create the autostart folder %1/autostart");
        // A file inside a folder named like the entry makes the entry a non-empty folder that
        // cannot simply be removed.
        QTest::newRow("off, entry is a folder") << false << QStringLiteral("autostart/pellar-grove.desktop/x")
                                                << QStringLiteral("PlatformException: Cannot remove the autostart entry %1/autostart/pellar-grove.desktop");
    }
    void entryFailureKeepsTheFlag()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, blocker);
        QFETCH(QString, cause);
        await(ConfigService::initializeLaunchAtStartup(QStringLiteral("/opt/pellar-grove/pellar-grove")));
        // The opposite value is stored first, so the final check shows the new flag was stored
        // even though the entry failed.
        QSettings().setValue(QStringLiteral("auto_start_with_os"), !enabled);
        QVERIFY(writeFile(configHome() + u'/' + blocker, "in the way"));
        ConsoleCapture console;

        const auto failure = failureOf(ConfigService::setAutoStartWithOS(enabled));
        const QString expected = cause.arg(configHome());
        // Only the start is fixed, since the message may carry more after the cause.
        QVERIFY2(failure && failure->startsWith(QStringLiteral("Exception: Failed to set auto-start: ") + expected), qPrintable(failure.value_or("no error")));
        // The console line is the failure text after its "auto-start: " prefix, logged once.
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Error setting auto-start: ") + failure->section(QStringLiteral("auto-start: "), 1)});
        // Together with storeFailureLeavesTheEntryAlone this pins the order: the flag is stored
        // first, and the entry is touched only after that succeeds.
        QCOMPARE(storedFlag(), enabled);
    }

    void storeFailureLeavesTheEntryAlone()
    {
        await(ConfigService::initializeLaunchAtStartup(QStringLiteral("/opt/pellar-grove/pellar-grove")));
        // The settings file inside the temporary XDG_CONFIG_HOME, named after the organisation and
        // application set in main.
        const QString store = QSettings().fileName();
        // The store's file cannot be replaced while a folder holds its name.
        QFile::remove(store);
        // A child makes the folder non-empty, so it cannot be swapped for the new file.
        QVERIFY(QDir().mkpath(store + QStringLiteral("/x")));
        ConsoleCapture console;

        const auto failure = failureOf(ConfigService::setAutoStartWithOS(true));
        // Removed right after the call, before any comparison can end the test, so later tests get
        // a working store.
        QDir(store).removeRecursively();
        QCOMPARE(failure, QStringLiteral("Exception: Failed to set auto-start: PlatformException: The preferences store could not be written: ") + store);
        // Logged exactly once.
        QCOMPARE(console.count(QStringLiteral("Error setting auto-start: PlatformException: The preferences store could not be written: ") + store), 1);
        QVERIFY(!QFileInfo::exists(entryPath()));
    }

    void startUpWithABadPathKeepsGoing()
    {
        await(ConfigService::initializeLaunchAtStartup(QStringLiteral("/opt/pellar-grove/good")));
        ConsoleCapture console;
        // A bare name finishes without throwing; the failure only shows on the console.
        await(ConfigService::initializeLaunchAtStartup(QStringLiteral("pellar-grove")));
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Error initializing launch at startup: Exception: "
                                                             "Launch at login needs the executable's full path, not \"pellar-grove\"")});
        // The facility keeps what it had.
        await(ConfigService::setAutoStartWithOS(true));
        QCOMPARE(readEntry(entryPath()).value(QStringLiteral("Exec")), QStringLiteral("\"/opt/pellar-grove/good\""));
    }

    // Real files at awkward paths: the Exec line, read back by the rules a
    // launcher follows, is that one path, and running it runs that file.
    void execRunsExactlyThePath_data()
    {
        // Each folder name puts characters that need escaping, quoting or "%%" into the path.
        QTest::addColumn<QString>("folder");
        QTest::newRow("spaces") << QStringLiteral("Pellar Grove 2");
        QTest::newRow("quote, backtick, dollar") << QStringLiteral("a \"b\" `id` $HOME ${X}");
        QTest::newRow("backslashes") << QStringLiteral("back\\slash \\\\ \\n \\s \\\"");
        QTest::newRow("field codes") << QStringLiteral("100% %f %% %u %");
        QTest::newRow("shell characters") << QStringLiteral("; & | * ? # ( ) < > ~ ' ! =");
        QTest::newRow("control characters") << QStringLiteral("tab\there\nnew line\rreturn");
        QTest::newRow("non-ASCII") << QStringLiteral("Zoë 日本");
    }
    void execRunsExactlyThePath()
    {
        QFETCH(QString, folder);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The file name adds a space of its own.
        const QString program = root.filePath(folder + QStringLiteral("/pellar grove"));
        // The script prints its argument count and its own path, so the output shows both that no
        // extra argument was passed and that this very file ran.
        QVERIFY(writeFile(program, "#!/bin/sh\nprintf 'ran %s %s\\n' \"$#\" \"$0\"\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // The facility is used directly, without ConfigService or the stored flag, writing under
        // the XDG_CONFIG_HOME set in main.
        const auto facility = createPlatformLaunchAtLogin();
        facility->configure(QStringLiteral("Pellar Grove"), program);
        facility->enable();

        const QString exec = readEntry(entryPath()).value(QStringLiteral("Exec"));
        const auto arguments = parseExec(exec);
        QVERIFY2(arguments, qPrintable(QStringLiteral("not a valid Exec value: ") + exec));
        // One argument only, equal to the full path.
        QCOMPARE(*arguments, QStringList{program});

        QProcess process;
        // Started directly, without a shell, so the output reflects only the parsed arguments.
        process.start(arguments->first(), arguments->mid(1));
        QVERIFY2(process.waitForFinished(), qPrintable(process.errorString()));
        // For example "ran 0 /tmp/x/Pellar Grove 2/pellar grove" plus a newline.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("ran 0 %1\n").arg(program));
    }

    void folderFollowsXdgConfigHome_data()
    {
        QTest::addColumn<QByteArray>("xdgConfigHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << QByteArray("@/elsewhere") << QStringLiteral("@/elsewhere/autostart/pellar-grove.desktop");
        // '@' is replaced by the temporary root in both columns. An empty or relative value falls
        // back to HOME's .config folder.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("@/home/.config/autostart/pellar-grove.desktop");
        QTest::newRow("relative, so ignored") << QByteArray("config") << QStringLiteral("@/home/.config/autostart/pellar-grove.desktop");
    }
    void folderFollowsXdgConfigHome()
    {
        QFETCH(QByteArray, xdgConfigHome);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Both variables are restored by the guard below, even when a check fails, so later tests
        // keep main's folder.
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        // replace changes the fetched copy, so each row starts from its own value.
        qputenv("XDG_CONFIG_HOME", xdgConfigHome.replace('@', QFile::encodeName(root.path())));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_CONFIG_HOME", savedConfig);
        });

        const auto facility = createPlatformLaunchAtLogin();
        facility->configure(QStringLiteral("Pellar Grove"), QStringLiteral("/opt/pellar-grove/pellar-grove"));
        facility->enable();
        expected.replace(u'@', root.path());
        QVERIFY2(QFileInfo::exists(expected), qPrintable(expected));
        // Removes the entry at the same place it was written.
        facility->disable();
        QVERIFY(!QFileInfo::exists(expected));
    }
};

int main(int argc, char *argv[])
{
    // The preferences store and the autostart folder live in a folder of the
    // test's own.
    QTemporaryDir configHome;
    // Set before the application object exists; the QTemporaryDir deletes the folder when main
    // returns.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication app(argc, argv);
    // The default QSettings used throughout takes its file name from these two names.
    QCoreApplication::setOrganizationName(QStringLiteral("Pellar Grove"));
    QCoreApplication::setApplicationName(QStringLiteral("Pellar Grove"));
    TestAutostart test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_autostart.moc"
