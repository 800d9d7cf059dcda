/*
 * Builds the Debian package once, unpacks it without installing it, and checks it from two sides:
 * the control fields and lintian's verdict are taken from the .deb itself, the files and commands
 * from the unpacked tree. initTestCase sets m_deb and fills the folder "root" under m_work, and
 * the other slots rely on one or the other. The outside tools go through InstallTools::run, which
 * hands back their output for the failure messages.
 */
#include "InstallTools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"

using InstallTools::run;

// `cpack -G DEB` makes a Debian package whose dependencies come from its binaries, and the package unpacked
// anywhere runs its two commands.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // -B puts the package into the scratch folder instead of the build folder. Packing gets
        // 540000 ms, nine minutes, where run's default is two.
        const auto result = run(QStringLiteral(HARKWELL_CPACK),
                                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                 InstallTools::buildDir() + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"),
                                 m_work.path()},
                                540000, m_work.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // The package is found by its suffix, as its full name is not spelled out here. Exactly
        // one match is required before first(), which must not be called on an empty list.
        const QStringList debs = QDir(m_work.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        m_deb = m_work.filePath(debs.first());
        // -x only extracts the files: it runs no maintainer scripts, needs no root rights and
        // creates the target folder itself.
        const auto unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_work.filePath(QStringLiteral("root"))});
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
    }

    // The names are matched as substrings, so "libavfilter" and "libplist" accept any version,
    // while "libavformat59" holds the package to that one.
    void dependenciesComeFromTheBinaries_data()
    {
        QTest::addColumn<QString>("library");
        // Each is linked by the player or the server, so only dpkg-shlibdeps puts it in.
        QTest::addRow("Qt Widgets") << QStringLiteral("libqt6widgets6");
        QTest::addRow("Qt Network") << QStringLiteral("libqt6network6");
        QTest::addRow("property lists") << QStringLiteral("libplist");
        QTest::addRow("C library") << QStringLiteral("libc6");
        // Opened by the player at run time, named by the package's own list.
        QTest::addRow("FFmpeg formats") << QStringLiteral("libavformat59");
        QTest::addRow("FFmpeg codecs") << QStringLiteral("libavcodec59");
        QTest::addRow("FFmpeg resampling") << QStringLiteral("libswresample4");
        QTest::addRow("FFmpeg utilities") << QStringLiteral("libavutil57");
        QTest::addRow("FFmpeg filters") << QStringLiteral("libavfilter");
    }

    void dependenciesComeFromTheBinaries()
    {
        QFETCH(QString, library);
        // Asked for two fields, dpkg-deb prints each with its label. Asked for one, it prints the
        // bare value, and the labels looked for below would be absent.
        const auto fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Package"),
                                                            QStringLiteral("Depends")});
        QCOMPARE(fields.exitCode, 0);
        QVERIFY2(fields.output.contains(QStringLiteral("Package: harkwell")), qPrintable(fields.output));
        // Keeps only what follows the label, so the Package line cannot supply a match. Without a
        // Depends field this is empty and each row fails.
        const QString depends = fields.output.section(QStringLiteral("Depends:"), 1);
        QVERIFY2(depends.contains(library), qPrintable(depends));
    }

    void unpackedCommandsRun_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("begins");
        QTest::addRow("player version") << QStringLiteral("harkwell") << QStringLiteral("--version")
                                        << QStringLiteral("harkwell " HARKWELL_VERSION);
        QTest::addRow("demo help") << QStringLiteral("harkwell-demo") << QStringLiteral("--help")
                                   << QStringLiteral("Usage: harkwell-demo");
    }

    void unpackedCommandsRun()
    {
        QFETCH(QString, command);
        QFETCH(QString, option);
        QFETCH(QString, begins);
        const QString path = m_work.filePath(QStringLiteral("root/usr/bin/") + command);
        QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path));
        const auto result = run(path, {option});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // Comparing the beginning lets the closing line break and the rest of the help text
        // through.
        QVERIFY2(result.output.startsWith(begins), qPrintable(result.output));
    }

    void packageHoldsTheDesktopFilesAndTheDemo_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *file :
             {"usr/share/applications/harkwell.desktop", "usr/share/metainfo/" HARKWELL_APPSTREAM_ID ".metainfo.xml",
              "usr/share/icons/hicolor/scalable/apps/harkwell.svg", "usr/share/icons/hicolor/512x512/apps/harkwell.png",
              "usr/libexec/harkwell/sample-server", "usr/share/harkwell/sample-content/tracks.json",
              "usr/share/man/man1/harkwell.1.gz", "usr/share/man/man1/harkwell-demo.1.gz",
              "usr/share/man/man1/harkwell-catalogue.1.gz", "usr/share/doc/harkwell/copyright",
              "usr/share/doc/harkwell/changelog.gz"})
            QTest::addRow("%s", file) << QString::fromLatin1(file);
    }

    void packageHoldsTheDesktopFilesAndTheDemo()
    {
        QFETCH(QString, file);
        QVERIFY2(QFileInfo::exists(m_work.filePath(QStringLiteral("root/") + file)), qPrintable(file));
    }

    // Debian's own checker finds nothing to complain of, the hardening notes included, and the description
    // reads as one text.
    void lintianFindsNoErrorOrWarning()
    {
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        if (lintian.isEmpty())
            QSKIP("lintian is not installed (scripts/install-deps installs it)");
        // --display-info adds the info-level tags to the output, but --fail-on lets only errors
        // and warnings set the exit code. Hardening tags at info level therefore need the text
        // search below.
        const auto result = run(lintian, {QStringLiteral("--display-info"), QStringLiteral("--fail-on"),
                                          QStringLiteral("error,warning"), m_deb},
                                240000);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // The search works on a copy, so a failure message still shows lintian's full output where
        // a tag has been taken out.
        QString hardening = result.output;
#ifdef HARKWELL_SANITIZED_BUILD
        // The sanitizers check the C library's calls themselves; those builds go without its checked forms.
        hardening.remove(QStringLiteral("hardening-no-fortify-functions"));
#endif
        QVERIFY2(!hardening.contains(QStringLiteral("hardening-no")), qPrintable(result.output));
        const auto fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Description")});
        QCOMPARE(fields.exitCode, 0);
        // CMake joins the items of a list with semicolons, so one in the text is the mark of a
        // description passed on as a list.
        QVERIFY2(!fields.output.contains(QLatin1Char(';')), qPrintable(fields.output));
        // The phrase has to stand unbroken on one line, since a line break inside it would not
        // match.
        QVERIFY2(fields.output.contains(QStringLiteral("them in a library and play them from playlists")),
                 qPrintable(fields.output));
    }

private:
    QTemporaryDir m_work;
    // Full path of the one .deb, set by initTestCase before the other slots use it.
    QString m_deb;
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
