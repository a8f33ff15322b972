// The packaged files as the build lays them out beside the client: the tray
// needs an icon Qt can read at the sizes desktops ask for.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include <algorithm>

class TestAssets : public QObject
{
    Q_OBJECT

    // Tests run from build/tests; the client and its data/bundle sit in build/.
    static QString bundled(const QString &relative)
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../data/bundle/") + relative);
    }

private slots:
    void trayIconHasEverySize()
    {
        QImageReader reader(bundled(QStringLiteral("assets/images/tray.ico")));
        QVERIFY2(reader.canRead(), qPrintable(reader.fileName() + ": " + reader.errorString()));
        QCOMPARE(reader.format(), QByteArray("ico"));

        QList<int> sides;
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(reader.errorString())));
            QCOMPARE(image.width(), image.height());
            QVERIFY(image.hasAlphaChannel());
            // Corners are clear and the middle is not: the alpha came through.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QVERIFY(qAlpha(image.pixel(image.width() / 2, image.height() / 2)) == 255);
            sides.append(image.width());
        }
        std::sort(sides.begin(), sides.end());
        QCOMPARE(sides, (QList<int>{16, 24, 32, 48, 64, 256}));
    }

    void versionFileIsThere()
    {
        QFile file(bundled(QStringLiteral("assets/version.txt")));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QVERIFY(!file.readAll().trimmed().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAssets)
#include "test_assets.moc"
