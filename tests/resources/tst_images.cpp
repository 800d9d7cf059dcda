#include "platform/kit/Images.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/Window.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QPainter>
#include <QTemporaryDir>
#include "TestMain.h"

namespace {

QImage argb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

bool writeImage(const QString &path, int side, const QColor &colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

} // namespace

// The images the screens look up by name, as the application bundles them.
class TestImages : public QObject
{
    Q_OBJECT

private slots:
    // The drawings are PNG files, read as such, and so are the toolkit's own that a window and a search field
    // show (the menu bar's extension button, the clear button): Qt's other image plugins stay unloaded. First,
    // before any other case reads an image of its own.
    void drawingsLeaveTheImagePluginsUnloaded()
    {
        for (const char *name : {"harkwell", "online", "play_button_small.png", "download_button.png"}) {
            QVERIFY(!Images::named(QString::fromLatin1(name)).isNull());
            QVERIFY(!Images::iconNamed(QString::fromLatin1(name)).isNull());
        }
        Window window;
        auto *search = new SearchBar(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QIcon clear = search->findChild<QLineEdit *>()->style()->standardIcon(QStyle::SP_LineEditClearButton);
        const QIcon extension = window.style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY2(!maps.readAll().contains("/imageformats/"), "an image plugin was loaded");

        // What they show is the toolkit's own drawing.
        auto *style = qobject_cast<QProxyStyle *>(window.style());
        QVERIFY(style);
        const std::unique_ptr<QStyle> own(QStyleFactory::create(style->baseStyle()->name()));
        QVERIFY(own);
        QCOMPARE(argb(clear.pixmap(16)), argb(own->standardIcon(QStyle::SP_LineEditClearButton).pixmap(16)));
        for (const QSize size : {QSize(8, 5), QSize(16, 10), QSize(32, 20)})
            QCOMPARE(argb(extension.pixmap(size)),
                     argb(own->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(size)));
    }

    void bundledImageIsDrawn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");   // the size the screens lay it out at; invalid when free
        QTest::addColumn<bool>("square");  // turned or laid in round frames
        QTest::addColumn<bool>("doubled"); // has an @2x drawing for dense screens

        const QSize free;
        for (const char *name :
             {"playbutton.png", "pausebutton.png", "stopbutton.png", "loadingbutton.png", "readlyrics.png",
              "watch.png", "play_button_small.png", "download_button.png", "downloaded.png"})
            QTest::addRow("%s", name) << QString::fromLatin1(name) << free << true << true;
        QTest::addRow("mp3.png") << QStringLiteral("mp3.png") << free << true << false;
        QTest::addRow("add-to-playlist button")
            << QStringLiteral("10-medical.png") << QSize(22, 22) << true << true;
        QTest::addRow("text field background")
            << QStringLiteral("bg_emailtxt.png") << QSize(263, 37) << false << false;
        // Tab images are named without the extension and drawn by the tab bar in a 30-point square.
        for (const char *name : {"online", "library", "download", "playlist", "setting"})
            QTest::addRow("tab %s", name) << QString::fromLatin1(name) << QSize(30, 30) << true << true;
        QTest::addRow("application icon") << QStringLiteral("harkwell") << QSize(256, 256) << true << false;
    }

    void bundledImageIsDrawn()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, square);
        QFETCH(bool, doubled);

        QVERIFY2(Images::exists(name), qPrintable(name));
        const QImage image = Images::named(name).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        if (size.isValid())
            QCOMPARE(image.size(), size);
        if (square)
            QCOMPARE(image.width(), image.height());

        // Neither blank nor a filled box: a real shape with clear surroundings.
        int solid = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                solid += qAlpha(image.pixel(x, y)) > 200;
        QVERIFY2(solid > image.width() * image.height() / 20, "almost nothing is drawn");
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);

        QString twice = name;
        if (twice.endsWith(QLatin1String(".png")))
            twice.chop(4);
        twice += QStringLiteral("@2x.png");
        QCOMPARE(Images::exists(twice), doubled);
        if (doubled)
            QCOMPARE(Images::named(twice).size(), image.size() * 2);
    }

    // An image read ahead is the one drawn: the file as it is when it is drawn.
    void imageReadAheadIsTheFileAsDrawn_data()
    {
        QTest::addColumn<QString>("change"); // what happens to the folder's file between read-ahead and draw
        QTest::addRow("bundled drawing") << QString();
        QTest::addRow("file left alone") << QStringLiteral("none");
        QTest::addRow("file made again") << QStringLiteral("remade");
        QTest::addRow("file removed") << QStringLiteral("removed");
    }

    void imageReadAheadIsTheFileAsDrawn()
    {
        QFETCH(QString, change);
        if (change.isEmpty()) {
            const QImage direct = argb(QPixmap(QStringLiteral(":/images/harkwell.png")));
            QPixmapCache::clear();
            Images::prefetch(QStringLiteral("harkwell"));
            QCOMPARE(argb(Images::named(QStringLiteral("harkwell"))), direct);
            return;
        }
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("cover.png"));
        QVERIFY(writeImage(path, 20, Qt::red));
        Images::prefetchInFolder(folder.path(), QStringLiteral("cover.png"));
        if (change == QLatin1String("remade")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(writeImage(path, 24, Qt::blue));
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        }
        const QPixmap drawn = Images::namedInFolder(folder.path(), QStringLiteral("cover.png"));
        if (change == QLatin1String("removed")) {
            QVERIFY(drawn.isNull());
            return;
        }
        const QImage expected = argb(QPixmap(path));
        QCOMPARE(argb(drawn), expected);
        QCOMPARE(drawn.toImage().pixelColor(5, 5), change == QLatin1String("remade") ? QColor(Qt::blue) : QColor(Qt::red));
    }

    void desktopEntryStartsThePlayerWithItsIcon()
    {
        QFile file(QStringLiteral(HARKWELL_SOURCE_DIR "/resources/harkwell.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QMap<QString, QString> entry;
        for (const QString &line : lines.mid(1)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            QVERIFY2(eq > 0, qPrintable(line));
            QVERIFY2(!entry.contains(line.left(eq)), qPrintable(line));
            entry.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(entry.value("Type"), QStringLiteral("Application"));
        QVERIFY(!entry.value("Name").isEmpty());
        QCOMPARE(entry.value("Exec").section(QLatin1Char(' '), 0, 0), QStringLiteral("harkwell"));
        QVERIFY(Images::exists(entry.value("Icon")));
        QVERIFY(entry.value("Categories").split(QLatin1Char(';')).contains(QStringLiteral("AudioVideo")));
    }
};

QTEST_MAIN(TestImages)
#include "tst_images.moc"
