// The player's command-line options that only print: they answer on a console, with no display to open.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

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
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 1);
        QVERIFY2(err.contains(said), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
