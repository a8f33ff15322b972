// The decorative views as drawn: card padding and fill, the primary button's
// glow and its inert state, the loading row, and the gradient text's colours.
#include "theme/pellar_theme.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QImage renderOnBlack(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Mean red and blue of the lit pixels in a band of columns of the glyphs'
// extent: 0 is the leftmost lit column, 1 the rightmost.
struct Tint
{
    double red = 0;
    double blue = 0;
};

Tint tintOfBand(const QImage &image, double from, double to)
{
    int left = image.width();
    int right = -1;
    auto lit = [](QRgb pixel) { return qMax(qRed(pixel), qBlue(pixel)) > 150; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (lit(image.pixel(x, y))) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    Tint tint;
    if (right < 0)
        return tint;
    const int bandFrom = left + qRound((right - left) * from);
    const int bandTo = left + qRound((right - left) * to);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = bandFrom; x <= bandTo; ++x)
            if (lit(image.pixel(x, y))) {
                tint.red += qRed(image.pixel(x, y));
                tint.blue += qBlue(image.pixel(x, y));
                ++count;
            }
    tint.red /= count;
    tint.blue /= count;
    return tint;
}

// A button inside a host big enough to show the glow below it.
struct ButtonHost
{
    QWidget host;
    GradientButton *button;

    ButtonHost(GradientButton::Action action, bool secondary, bool loading = false, QIcon icon = QIcon())
    {
        host.resize(320, 200);
        button = new GradientButton(QStringLiteral("Connect"), std::move(action), icon, secondary, loading, &host);
        button->setGeometry(20, 20, 280, 52);
        host.show();
    }

    // Just under the button's lower edge, where the glow spreads.
    QRgb belowButton()
    {
        const QImage image = renderOnBlack(&host);
        return image.pixel(button->geometry().center().x(), button->geometry().bottom() + 12);
    }
};

} // namespace

class ThemeViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void cardPaddingAndFill_data()
    {
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<int>("inset");
        // The 1 px border sits inside the box, so content starts past it.
        QTest::newRow("default padding") << true << 25;
        QTest::newRow("zero padding") << false << 1;
    }

    void cardPaddingAndFill()
    {
        QFETCH(bool, defaults);
        QFETCH(int, inset);
        auto *content = new QLabel(QStringLiteral("content"));
        content->setFixedSize(100, 40);
        GlassCard card = defaults ? GlassCard(content) : GlassCard(content, QMargins());
        card.show();
        card.layout()->activate();
        QCOMPARE(card.sizeHint(), QSize(100 + 2 * inset, 40 + 2 * inset));
        card.resize(card.sizeHint());
        card.layout()->activate();
        QCOMPARE(content->geometry().topLeft(), QPoint(inset, inset));
        if (defaults) {
            // Fill 0x14FFFFFF over black, sampled inside the padding.
            const QColor fill = renderOnBlack(&card).pixelColor(inset / 2, card.height() / 2);
            QCOMPARE(fill.red(), 0x14);
            QCOMPARE(fill.green(), 0x14);
            QCOMPARE(fill.blue(), 0x14);
        }
    }

    void primaryGlowOnlyWithAction_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("glow");
        QTest::newRow("primary with action") << true << false << true;
        QTest::newRow("primary without action") << false << false << false;
        QTest::newRow("secondary with action") << true << true << false;
    }

    void primaryGlowOnlyWithAction()
    {
        QFETCH(bool, withAction);
        QFETCH(bool, secondary);
        QFETCH(bool, glow);
        ButtonHost host(withAction ? GradientButton::Action([] {}) : nullptr, secondary);
        QCOMPARE(host.button->hasGlow(), glow);
        const QRgb below = host.belowButton();
        if (glow)
            QVERIFY2(qRed(below) > 20 && qRed(below) > qGreen(below) + 10, qPrintable(QColor(below).name()));
        else
            QCOMPARE(QColor(below), QColor(Qt::black));

        // Taking the action away or giving it back moves the glow with it.
        if (!secondary) {
            host.button->setOnPressed(withAction ? nullptr : GradientButton::Action([] {}));
            QCOMPARE(host.button->hasGlow(), !glow);
            QCOMPARE(host.belowButton() == qRgb(0, 0, 0), glow);
        }
    }

    void pressCallsActionOnlyWhenGiven_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("loading");
        QTest::newRow("action") << true << false;
        QTest::newRow("action while loading") << true << true;
        QTest::newRow("no action") << false << false;
    }

    void pressCallsActionOnlyWhenGiven()
    {
        QFETCH(bool, withAction);
        QFETCH(bool, loading);
        int calls = 0;
        ButtonHost host(withAction ? GradientButton::Action([&calls] { ++calls; }) : nullptr, false, loading);
        // The padding is part of the body: a click near the edge counts.
        QTest::mouseClick(host.button, Qt::LeftButton, {}, QPoint(6, host.button->height() / 2));
        QCOMPARE(calls, withAction ? 1 : 0);
        host.button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(host.button, Qt::Key_Space);
        QTest::keyClick(host.button, Qt::Key_Return);
        QCOMPARE(calls, withAction ? 3 : 0);
    }

    void contentRow()
    {
        const QIcon icon = pellarIcon(PellarIcon::Play, PellarTheme::darkTheme().onAccent);
        ButtonHost plain(nullptr, false, false, icon);
        // An icon, then an 8 px gap, then the label; the row sits centred.
        QCOMPARE(plain.button->leadingRect().size(), QSizeF(20, 20));
        QCOMPARE(plain.button->labelRect().left() - plain.button->leadingRect().right(), 8.0);
        const qreal rowCentre = (plain.button->leadingRect().left() + plain.button->labelRect().right()) / 2;
        QCOMPARE(qRound(rowCentre), qRound(plain.button->width() / 2.0));
        QCOMPARE(plain.button->height(), 52);

        // Loading: the spinner in the icon's place and the label right after it.
        ButtonHost loading(nullptr, false, true, icon);
        QCOMPARE(loading.button->leadingRect().size(), QSizeF(20, 20));
        QCOMPARE(loading.button->labelRect().left(), loading.button->leadingRect().right());

        ButtonHost bare(nullptr, true, false);
        QVERIFY(bare.button->leadingRect().isNull());
    }

    void gradientTextRunsFullGradient_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short word") << QStringLiteral("Grove");
        QTest::newRow("long sentence")
            << QStringLiteral("A long sentence that runs well past the width of a short word, end to end");
    }

    void gradientTextRunsFullGradient()
    {
        QFETCH(QString, text);
        const PellarTheme &theme = PellarTheme::darkTheme();
        // A style in green: the gradient replaces the colour.
        const TextStyle style = theme.textStyle(TextRole::HeadlineMedium).withColor(Qt::green);
        GradientText label(text, style);
        // Wider than the text: the gradient follows the text, not the widget.
        label.resize(label.sizeHint().width() * 3, label.sizeHint().height());
        label.show();
        const QImage image = renderOnBlack(&label);

        const Tint start = tintOfBand(image, 0, 0.08);
        const Tint end = tintOfBand(image, 0.92, 1);
        QVERIFY2(start.red > start.blue + 25, qPrintable(QStringLiteral("start %1/%2").arg(start.red).arg(start.blue)));
        QVERIFY2(end.blue > end.red + 25, qPrintable(QStringLiteral("end %1/%2").arg(end.red).arg(end.blue)));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                QVERIFY(qGreen(pixel) <= qMax(qRed(pixel), qBlue(pixel)));
            }
        QVERIFY(label.textBox().width() < label.width() / 2);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ThemeViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_theme_views.moc"
