// The Config tab: the indented configuration, its line count and empty state,
// the two switches and their spinners, and the version label.
#include "assets.h"
#include "pages/vpn_home_page_state.h"
#include "scripted_vpn_service.h"
#include "services/version_service.h"
#include "services/vpn_service_factory.h"
#include "theme/pellar_theme.h"
#include "timing.h"
#include "views/config_tab.h"
#include "views/empty_state.h"
#include "views/spinner.h"
#include "views/toggle_switch.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

// Each test builds a fresh ConfigTab through showTab and finds its parts by object name, so
// renaming a child widget in the tab breaks these lookups. cleanup destroys the tab and clears the
// asset folder that versionLabel points at a temporary directory.
class ConfigTabTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ConfigTab> tab;

    // Assigning the new tab destroys any tab left from an earlier call. The inputs are set before
    // show, so the first paint already reflects them. The wait for exposure makes the isVisible
    // checks in the tests meaningful. A failed QVERIFY here is recorded but only returns from this
    // helper.
    void showTab(const ConfigTab::Inputs &inputs)
    {
        tab = std::make_unique<ConfigTab>();
        tab->resize(480, 720);
        tab->setInputs(inputs);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    }

    template<typename T>
    T *child(const char *name) const
    {
        // findChild returns null when no child has this name and type, and callers dereference the
        // result directly.
        return tab->findChild<T *>(QLatin1String(name));
    }
    bool showsEmptyState() const
    {
        // Compares pointers: true only while the stacked "configContent" widget has the
        // empty-state page on top.
        return child<QStackedWidget>("configContent")->currentWidget() == child<EmptyState>("emptyState");
    }
    QString versionText() const { return child<QLabel>("versionLabel")->text(); }

private slots:
    // The controller's start-up update check goes to a closed loopback port.
    void initTestCase()
    {
        // The default QSettings here opens the store named by the organisation and application set
        // in main, so the key stays within this test program's settings.
        QSettings().setValue(VersionService::updateCheckUrlKey, QStringLiteral("https://127.0.0.1:1/app-version.txt"));
    }

    void cleanup()
    {
        // The tab goes first, then the folder is cleared, so no later test reads the version file
        // that versionLabel wrote into its temporary directory.
        tab.reset();
        assets::setFolder(QString());
    }

    // Whole JSON documents come back with two-space indents, ": " after keys and one array element
    // per line. Anything that isn't a whole JSON document comes back unchanged: YAML, trailing
    // garbage, text cut short and the empty string.
    void formatJsonConfig_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("compact object") << "{\"a\":1,\"b\":\"x\"}" << "{\n  \"a\": 1,\n  \"b\": \"x\"\n}";
        QTest::newRow("nested") << "{\"pki\":{\"ca\":\"c\",\"hosts\":[\"h1\",{\"k\":true}]}}"
                                << "{\n  \"pki\": {\n    \"ca\": \"c\",\n    \"hosts\": [\n      \"h1\",\n"
                                   "      {\n        \"k\": true\n      }\n    ]\n  }\n}";
        // Empty containers stay on one line as {} and [], and null is kept as a word.
        QTest::newRow("empty members") << "{\"o\":{},\"a\":[],\"n\":null}"
                                       << "{\n  \"o\": {},\n  \"a\": [],\n  \"n\": null\n}";
        // "zeta" stays before "alpha", so keys keep their stored order and are not sorted.
        QTest::newRow("stored order") << "{\"zeta\":1,\"alpha\":2,\"mid\":3}"
                                      << "{\n  \"zeta\": 1,\n  \"alpha\": 2,\n  \"mid\": 3\n}";
        // Four-space input is brought down to two, and the one-line array [ 1 ,2 ] is spread over
        // two element lines.
        QTest::newRow("already indented") << "{\n    \"a\" :  [ 1 ,2 ]\n}" << "{\n  \"a\": [\n    1,\n    2\n  ]\n}";
        QTest::newRow("text and escapes") << "{\"s\":\"tab\\t \\\"q\\\" ü\"}" << "{\n  \"s\": \"tab\\t \\\"q\\\" ü\"\n}";
        QTest::newRow("yaml") << "pki:\n  ca: x\nlighthouse: {}\n" << "pki:\n  ca: x\nlighthouse: {}\n";
        QTest::newRow("trailing garbage") << "{\"a\":1} x" << "{\"a\":1} x";
        QTest::newRow("cut short") << "{\"a\":[1," << "{\"a\":[1,";
        QTest::newRow("empty") << "" << "";
    }

    void formatJsonConfig()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Called without a widget, so the formatter needs no tab instance.
        QCOMPARE(ConfigTab::_formatJsonConfig(text), expected);
    }

    // The count is taken from the stored text, not the indented one. Compact JSON has no line
    // feed, so it counts "1 lines" even though the card shows seven. A final line feed starts one
    // more line, so "a: 1\nb: 2\n" counts 3, and the empty string still counts 1.
    void storedConfigShown_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("count");
        QTest::newRow("compact json") << "{\"a\":{\"b\":[1,2]},\"c\":{}}" << "1 lines";
        QTest::newRow("not json") << "a: 1\nb: [2\n" << "3 lines";
        QTest::newRow("final line feed") << "a: 1\nb: 2\n" << "3 lines";
        QTest::newRow("empty text") << "" << "1 lines";
    }

    void storedConfigShown()
    {
        QFETCH(QString, stored);
        QFETCH(QString, count);
        ConfigTab::Inputs inputs;
        // An empty string still counts as a configuration: the "empty text" row expects the card,
        // not the empty state.
        inputs.savedConfig = stored;
        showTab(inputs);
        QVERIFY(!showsEmptyState());
        auto *lineCount = child<QLabel>("lineCount");
        QVERIFY(lineCount->isVisible());
        QCOMPARE(lineCount->text(), count);
        // The card shows the indented form, the count is of the stored text.
        auto *text = child<QTextEdit>("configText");
        QCOMPARE(text->toPlainText(), ConfigTab::_formatJsonConfig(stored));
        // The card opens scrolled to the top even when the indented text is longer than the view.
        QCOMPARE(text->verticalScrollBar()->value(), 0);

        // The spy is made after showTab, so it counts only this click; each click emits
        // copyConfigRequested once.
        QSignalSpy copies(tab.get(), &ConfigTab::copyConfigRequested);
        QTest::mouseClick(child<GradientButton>("copyConfigButton"), Qt::LeftButton);
        QCOMPARE(copies.size(), 1);
    }

    void noConfig()
    {
        // Default Inputs carry no saved configuration, which selects the empty-state page.
        showTab({});
        QVERIFY(showsEmptyState());
        auto *empty = child<EmptyState>("emptyState");
        QCOMPARE(empty->title(), QStringLiteral("No Configuration"));
        QCOMPARE(empty->message(), QStringLiteral("Upload a config file or scan a QR code\nto view your configuration here"));
        QVERIFY(!child<QLabel>("lineCount")->isVisible());
        // The copy button is there but does nothing.
        auto *copy = child<GradientButton>("copyConfigButton");
        QVERIFY(copy->isVisible());
        // Without an action the button stays visible, and a click on it emits nothing.
        QVERIFY(!copy->hasAction());
        QSignalSpy copies(tab.get(), &ConfigTab::copyConfigRequested);
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(copies.size(), 0);

        // A configuration that arrives and is cleared again.
        ConfigTab::Inputs inputs;
        // Even "{}" is enough to attach the copy action and leave the empty state.
        inputs.savedConfig = QStringLiteral("{}");
        tab->setInputs(inputs);
        QVERIFY(copy->hasAction() && !showsEmptyState());
        // The same copy pointer is checked before and after, so the button widget survives input
        // changes and only gains or loses its action.
        tab->setInputs({});
        QVERIFY(!copy->hasAction() && showsEmptyState());
        QVERIFY(!child<QLabel>("lineCount")->isVisible());
    }

    void switchesAndSpinners_data()
    {
        QTest::addColumn<bool>("loadingConnect");
        QTest::addColumn<bool>("loadingStart");
        QTest::newRow("neither loading") << false << false;
        QTest::newRow("auto-connect loading") << true << false;
        QTest::newRow("start with Windows loading") << false << true;
        QTest::newRow("both loading") << true << true;
    }

    void switchesAndSpinners()
    {
        QFETCH(bool, loadingConnect);
        QFETCH(bool, loadingStart);
        // The two switches start in opposite positions, so swapping their pairing with spinners or
        // signals would show up.
        ConfigTab::Inputs inputs;
        inputs.autoConnect = true;
        inputs.autoStart = false;
        inputs.isLoadingAutoConnect = loadingConnect;
        inputs.isLoadingAutoStart = loadingStart;
        showTab(inputs);

        auto *connectSwitch = child<ToggleSwitch>("autoConnectSwitch");
        auto *startSwitch = child<ToggleSwitch>("autoStartSwitch");
        QSignalSpy connectFlips(tab.get(), &ConfigTab::autoConnectChanged);
        QSignalSpy startFlips(tab.get(), &ConfigTab::autoStartChanged);
        // A Row bundles a switch with its spinner, loading flag, expected position and signal spy,
        // so both switches go through the same checks.
        struct Row
        {
            ToggleSwitch *toggle;
            Spinner *spinner;
            bool loading;
            bool value;
            QSignalSpy *flips;
        };
        const Row rows[] = {
            {connectSwitch, child<Spinner>("autoConnectSpinner"), loadingConnect, true, &connectFlips},
            {startSwitch, child<Spinner>("autoStartSpinner"), loadingStart, false, &startFlips},
        };
        for (const Row &row : rows) {
            // While a setting is loading, its spinner takes the switch's place. The spinner's
            // colour must be the accent of the theme installed in main, and its diameter 20,
            // checked even when it is hidden.
            QCOMPARE(row.toggle->isVisible(), !row.loading);
            QCOMPARE(row.spinner->isVisible(), row.loading);
            QCOMPARE(row.spinner->color(), PellarTheme::darkTheme().accent);
            QCOMPARE(row.spinner->diameter(), 20);
            QCOMPARE(row.toggle->isOn(), row.value);
            // A hidden switch can't be clicked, so loading rows stop after the static checks.
            if (row.loading)
                continue;
            // A flip asks for the opposite value; the switch waits to be told.
            QTest::mouseClick(row.toggle, Qt::LeftButton);
            QCOMPARE(row.flips->size(), 1);
            QCOMPARE(row.flips->at(0).at(0).toBool(), !row.value);
            QCOMPARE(row.toggle->isOn(), row.value);
        }
        // A flip of one switch asks nothing of the other.
        QCOMPARE(connectFlips.size() + startFlips.size(), int(!loadingConnect) + int(!loadingStart));

        // The value passed back moves the switch once loading ends.
        inputs.autoConnect = false;
        inputs.autoStart = true;
        inputs.isLoadingAutoConnect = inputs.isLoadingAutoStart = false;
        // The same tab takes the new inputs; with loading over, both switches reappear in the
        // positions passed back.
        tab->setInputs(inputs);
        QVERIFY(connectSwitch->isVisible() && !connectSwitch->isOn());
        QVERIFY(startSwitch->isVisible() && startSwitch->isOn());
    }

    void versionLabel()
    {
        // The temporary directory is deleted when this test returns; cleanup clears the folder
        // setting after that.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        assets::setFolder(folder.path()); // nothing there yet
        showTab({});
        // QTRY polls because the label can be filled after show returns. With no version file, the
        // label reads v0.0.0.
        QTRY_COMPARE(versionText(), QStringLiteral("Pellar Grove v0.0.0"));

        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("assets")));
        QFile file(folder.filePath(QStringLiteral("assets/version.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file ends in a line feed, yet the expected label "Pellar Grove v2.4.1" has none, so
        // the text read is trimmed.
        file.write("2.4.1\n");
        file.close();
        // Coming into view asks again.
        tab->hide();
        tab->show();
        QTRY_COMPARE(versionText(), QStringLiteral("Pellar Grove v2.4.1"));
    }

    void followsController()
    {
        // The scripted service is handed to the factory before the controller exists, so the
        // controller is built on it.
        ScriptedVpnService service;
        VpnServiceFactory::overrideService(&service);
        QSettings().setValue(QStringLiteral("nebula_yaml"), QStringLiteral("{\"static_host_map\":{\"10.0.0.1\":[\"a:1\"]}}"));
        {
            VpnHomePageState state(nullptr);
            ConfigTab bound(&state);
            // Right after construction, before start, the empty-state widget already exists; only
            // its existence is checked here.
            QVERIFY(bound.findChild<EmptyState *>(QStringLiteral("emptyState")));
            state.start();
            QTRY_VERIFY(state.isInitialized());
            // The bound tab's inputs must come to equal those derived from the controller, which
            // relies on Inputs comparing by value.
            QTRY_COMPARE(bound.inputs(), ConfigTab::inputsOf(state));
            QVERIFY(bound.inputs().savedConfig);
            // The compact JSON stored under nebula_yaml appears in the card reindented by the same
            // formatter.
            QCOMPARE(bound.findChild<QTextEdit *>(QStringLiteral("configText"))->toPlainText(),
                     QStringLiteral("{\n  \"static_host_map\": {\n    \"10.0.0.1\": [\n      \"a:1\"\n    ]\n  }\n}"));
        }
        QSettings().remove(QStringLiteral("nebula_yaml"));
        VpnServiceFactory::overrideService(nullptr);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The organisation and application names select the settings store that initTestCase and
    // followsController write to.
    QCoreApplication::setOrganizationName("Pellar Grove Tests");
    QCoreApplication::setApplicationName("config-tab");
    // The dark theme is installed before any tab exists, so the spinner colour check compares
    // against the accent actually in use.
    PellarTheme::darkTheme().install(&app);
    timing::setScale(0.05);
    ConfigTabTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_config_tab.moc"
