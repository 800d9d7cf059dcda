// The player's command-line options that only print: they answer on a console, with no display to open.
#include "NginxServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include "TestMain.h"

// Runs the built player as a child process and judges it from outside, by its exit, its output and
// the files it leaves. Two tests take the display away, so an option that merely prints can be
// told from a real start, which must end with a message. The third serves a catalogue from a local
// nginx, passes its address to the player, waits until the player has come far enough, then ends
// it and reads what it kept. Each data function fills the table for the test of the same name,
// which runs once per row.
class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    // An environment with no display of any kind, and the platform plugin that needs one.
    static QProcessEnvironment consoleEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Replaces a value inherited from the caller: with offscreen left in place, the player
        // could start without a display and the tests would show nothing.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

private slots:
    void printsAndEndsWithoutADisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("printed");
        QTest::addRow("--help") << "--help"
                                << "--catalogue <file or address>";
        QTest::addRow("-h") << "-h"
                            << "--version";
        QTest::addRow("--version") << "--version" << QStringLiteral(HARKWELL_VERSION);
        QTest::addRow("-v") << "-v" << QStringLiteral(HARKWELL_VERSION);
    }

    void printsAndEndsWithoutADisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, printed);
        QProcess player;
        player.setProcessEnvironment(consoleEnvironment());
        player.start(QStringLiteral(HARKWELL_PLAYER), {option});
        // False for a program that could not be started as well as for one still running after 30
        // seconds; errorString tells which.
        QVERIFY2(player.waitForFinished(30000), qPrintable(player.errorString()));
        const QString out = QString::fromLocal8Bit(player.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(player.readAllStandardError());
        QVERIFY2(player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0, qPrintable(err));
        QVERIFY2(out.contains(printed), qPrintable(out));
    }

    // The same environment stops the player itself, with a message rather than an abort (so the options above
    // really ran without a display); a mistyped option is named first.
    void withoutADisplayThePlayerSaysWhyItEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::addRow("no option") << QStringList() << "no display to show the player on";
        // The file does not exist, yet the display is what the message has to name.
        QTest::addRow("a catalogue") << QStringList{"--catalogue", "/nonexistent.plist"}
                                     << "no display to show the player on";
        QTest::addRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'";
        QTest::addRow("missing value") << QStringList{"--catalogue"} << "Missing value after '--catalogue'";
    }

    void withoutADisplayThePlayerSaysWhyItEnds()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QProcess player;
        player.setProcessEnvironment(consoleEnvironment());
        player.start(QStringLiteral(HARKWELL_PLAYER), arguments);
        QVERIFY2(player.waitForFinished(30000), qPrintable(player.errorString()));
        const QString err = QString::fromLocal8Bit(player.readAllStandardError());
        // Checked before the exit code, which means nothing after a crash; an abort would show
        // here as CrashExit.
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 1);
        QVERIFY2(err.contains(said), qPrintable(err));
    }

    // An address given on the command line is fetched before the window opens: a catalogue is kept with the
    // choice, a failure is logged with its reason and keeps neither.
    void aCatalogueAddressIsFetchedBeforeTheWindowOpens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("kept");
        QTest::addRow("a catalogue") << "/ListAlbum.plist" << true;
        QTest::addRow("404") << "/missing.plist" << false;
    }

    void aCatalogueAddressIsFetchedBeforeTheWindowOpens()
    {
        QFETCH(QString, path);
        QFETCH(bool, kept);
        if (NginxServer::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        // Both folders are declared before the server and the player, so they are destroyed after
        // them and neither process loses its folder while it runs.
        QTemporaryDir served;
        QTemporaryDir home;
        QVERIFY(QFile::copy(QStringLiteral(HARKWELL_SOURCE_DIR "/resources/ListAlbum.plist"),
                            served.filePath(QStringLiteral("ListAlbum.plist"))));
        NginxServer nginx;
        QString error;
        QVERIFY2(nginx.start(served.path(), QString(), &error), qPrintable(error));
        const QString address = nginx.url(path).toString();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Settings, data and cache go into the temporary home, away from the user's own, and the
        // checks below know where to look.
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(folder), home.filePath(QString::fromLatin1(folder)));
        QProcess player;
        player.setProcessEnvironment(env);
        // The message may come on either stream; merged, readAll gives both.
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(QStringLiteral(HARKWELL_PLAYER), {QStringLiteral("--catalogue"), address});
        QVERIFY2(player.waitForStarted(30000), qPrintable(player.errorString()));
        QString said;
        const QString expected = kept ? QStringLiteral("fetching the catalogue %1").arg(address)
                                      : QStringLiteral("Catalogue %1 cannot be fetched: the server answered 404")
                                            .arg(address);
        // The window is up once the store is open, after the choice.
        const QString store = home.filePath(QStringLiteral("XDG_DATA_HOME/harkwell")) +
                              (kept ? QStringLiteral("/libraries") : QStringLiteral("/Harkwell.sqlite"));
        // readAll gives just what is new, so each poll appends to `said` and a message split over
        // two reads is still found. The store is asked for as well because the message can come
        // before it exists.
        QTRY_VERIFY2_WITH_TIMEOUT((said += QString::fromLocal8Bit(player.readAll()),
                                   said.contains(expected) && QFileInfo::exists(store)),
                                  qPrintable(said), 60000);
        // The player gets no chance to save on its way out, so the settings read below were
        // written while it ran. The wait keeps the files from changing under the checks.
        player.kill();
        player.waitForFinished(10000);
        QFile defaults(home.filePath(QStringLiteral("XDG_CONFIG_HOME/harkwell/defaults.ini")));
        // A settings file that cannot be opened counts as empty text: right for the 404 row, a
        // failure for the kept one.
        const QString settings = defaults.open(QIODevice::ReadOnly) ? QString::fromUtf8(defaults.readAll()) : QString();
        QCOMPARE(settings.contains(QStringLiteral("catalogueAddress")), kept);
        // A missing folder lists as empty, which gives the 0 wanted after a 404.
        QCOMPARE(QDir(home.filePath(QStringLiteral("XDG_CACHE_HOME/harkwell/catalogues")))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                     .size(),
                 kept ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
