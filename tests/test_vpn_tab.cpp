// The VPN tab: which controls show in each connection state, what each
// click calls, and the status card's lines.
#include "theme/pellar_theme.h"
#include "views/vpn_tab.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

namespace {

// Collects the name of each VpnTab callback in the order it fires, so a test can check what a
// click invoked by comparing the list.
struct Recorder
{
    QStringList calls;
    // The lambdas capture this, so the Recorder must outlive every tab holding these actions; the
    // test class declares recorder before tab, so tab is destroyed first.
    VpnTab::Actions actions()
    {
        return {
            .onConnect = [this] { calls << QStringLiteral("connect"); },
            .onDisconnect = [this] { calls << QStringLiteral("disconnect"); },
            .onUploadConfig = [this] { calls << QStringLiteral("upload"); },
        };
    }
};

// Sends a real left press and release at the button's centre with no modifiers, so the busy rows
// test what a user's click does rather than a direct call.
void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

class VpnTabTest : public QObject
{
    Q_OBJECT

    Recorder recorder;
    std::unique_ptr<VpnTab> tab;

    // Inputs are applied before showing and the size is fixed at 450 by 560 each time, so width
    // checks compare against a known frame; calling it again on a shown tab re-applies new inputs
    // in place.
    void show(const VpnTab::Inputs &inputs)
    {
        tab->setInputs(inputs);
        tab->resize(450, 560);
        tab->show();
    }

private slots:
    // Runs before every test row: it clears the recorded calls and builds a fresh tab, so
    // visibility or loading state from one row cannot carry into the next.
    void init()
    {
        recorder.calls.clear();
        tab = std::make_unique<VpnTab>(recorder.actions());
    }

    void cleanup() { tab.reset(); }

    // Each row maps the two flags to the expected label, spinner, icon and the comma-joined calls
    // one click should record; for example the "connecting" row expects "Disconnect" with a
    // spinner, no icon and an empty string, since a busy button records nothing.
    void connectionButtonByState_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<QString>("clickCalls");
        QTest::newRow("idle") << false << false << "Connect" << false << true << "connect";
        QTest::newRow("connecting") << false << true << "Disconnect" << true << false << "";
        QTest::newRow("connected") << true << false << "Disconnect" << false << true << "disconnect";
        QTest::newRow("connected and busy") << true << true << "Disconnect" << true << false << "";
    }

    void connectionButtonByState()
    {
        QFETCH(bool, connected);
        QFETCH(bool, connecting);
        QFETCH(QString, label);
        QFETCH(bool, spinner);
        QFETCH(bool, icon);
        QFETCH(QString, clickCalls);
        // hasConfig is true, so the connection button is expected in place of the first-upload
        // button and the getting-started card; the status text is arbitrary.
        show({.isConnected = connected, .isConnecting = connecting, .status = "s", .siteName = {}, .hasConfig = true});

        GradientButton *button = tab->connectionButton();
        QVERIFY(button->isVisible());
        QVERIFY(!tab->uploadFirstButton()->isVisible());
        QVERIFY(!tab->gettingStartedCard()->isVisible());
        QCOMPARE(button->label(), label);
        QVERIFY(!button->isSecondary());
        QCOMPARE(button->isLoading(), spinner);
        QCOMPARE(!button->icon().isNull(), icon);
        // Inert while busy, which also takes the glow.
        QCOMPARE(button->hasGlow(), !connecting);
        QCOMPARE(tab->statusBadge()->isConnected(), connected);
        // Stretched over the column.
        QCOMPARE(button->width(), tab->uploadNewButton()->width());
        // With the 450 width set in show, the bound is 450 − 48 − 16 = 386 pixels, so the button
        // spans nearly the full width.
        QVERIFY(button->width() > tab->width() - 2 * 24 - 16);

        click(button);
        // An empty list joins to an empty string, which is what the busy rows expect.
        QCOMPARE(recorder.calls.join(','), clickCalls);

        // "Upload New Config" stays usable in every state.
        recorder.calls.clear();
        // The secondary style and the upload call are checked in all four states, including the
        // busy ones where the connection button records nothing.
        QVERIFY(tab->uploadNewButton()->isSecondary());
        click(tab->uploadNewButton());
        QCOMPARE(recorder.calls, QStringList{"upload"});
    }

    void withoutConfigurationOnlyUpload_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("connecting");
        QTest::newRow("idle") << false << false;
        QTest::newRow("connecting") << false << true;
        QTest::newRow("connected") << true << false;
    }

    void withoutConfigurationOnlyUpload()
    {
        QFETCH(bool, connected);
        QFETCH(bool, connecting);
        // With hasConfig false the tab is expected to hide both the connection and upload-new
        // buttons whatever the connection flags say.
        show({.isConnected = connected, .isConnecting = connecting, .status = "s", .siteName = {}, .hasConfig = false});
        QVERIFY(!tab->connectionButton()->isVisible());
        QVERIFY(!tab->uploadNewButton()->isVisible());
        GradientButton *upload = tab->uploadFirstButton();
        QVERIFY(upload->isVisible());
        QCOMPARE(upload->label(), QStringLiteral("Upload Config File"));
        QVERIFY(!upload->isSecondary() && !upload->isLoading() && upload->hasGlow());
        QVERIFY(tab->gettingStartedCard()->isVisible());
        // Exactly two labels are expected inside the card, checked in the order findChildren
        // returns them: title first, then the hint.
        const QList<QLabel *> texts = tab->gettingStartedCard()->findChildren<QLabel *>();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0]->text(), QStringLiteral("Getting Started"));
        QCOMPARE(texts[1]->text(),
                 QStringLiteral("To connect, add a configuration from your Pellar Grove server (see the VPN tab)"));
        click(upload);
        QCOMPARE(recorder.calls, QStringList{"upload"});

        // Storing one swaps the controls over.
        show({.isConnected = connected, .isConnecting = connecting, .status = "s", .siteName = {}, .hasConfig = true});
        // The second show reuses the same tab, so this checks that setInputs swaps the controls on
        // a live widget, not only at construction.
        QVERIFY(tab->connectionButton()->isVisible());
        QVERIFY(!tab->gettingStartedCard()->isVisible());
    }

    void statusCardLines()
    {
        show({.isConnected = false, .isConnecting = false, .status = "Disconnected", .siteName = {}, .hasConfig = true});
        QLabel *status = tab->statusLabel();
        // The label height and card height with a single-line status and no site name are the
        // baseline for the checks below.
        const int oneLine = status->height();
        const int cardHeight = status->parentWidget()->height();
        QVERIFY(!tab->siteLabel()->isVisible());

        // A site name adds its line (and the gap above it), in the gradient.
        show({.isConnected = false, .isConnecting = false, .status = "Disconnected", .siteName = "192.168.100.1",
              .hasConfig = true});
        QVERIFY(tab->siteLabel()->isVisible());
        QCOMPARE(tab->siteLabel()->text(), QStringLiteral("192.168.100.1"));
        // QTRY_VERIFY polls because the card's height settles only after the layout processes the
        // change; the card must grow by at least the 8-pixel gap plus the site label's height.
        QTRY_VERIFY(status->parentWidget()->height() >= cardHeight + 8 + tab->siteLabel()->height());

        // A sentence-long status wraps inside the card and stays white.
        const QString sentence = QStringLiteral("The service reports a state that needs far more room than one line");
        show({.isConnected = false, .isConnecting = false, .status = sentence, .siteName = {}, .hasConfig = true});
        QCOMPARE(status->text(), sentence);
        QTRY_VERIFY(status->height() > oneLine);
        QVERIFY(status->width() <= tab->width());
        QCOMPARE(status->palette().color(QPalette::WindowText), PellarTheme::darkTheme().primaryText);
    }
};

// QApplication rather than a core application is needed since the test creates widgets; qExec runs
// every private slot, wrapping each row in init and cleanup.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VpnTabTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_vpn_tab.moc"
