/*
 * Installs the build once into a temporary prefix, then checks what landed there, from the desktop
 * entry and icons to a running server and player. initTestCase fills m_prefix and the later slots
 * look up their files under it, so they depend on that install but not on one another. Short
 * commands go through InstallTools::run, which waits for their end. The sample server and the
 * player have to stay up while they are queried, so those two tests drive a QProcess themselves.
 */
#include "InstallTools.h"
#include "SinkRecorder.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/plist/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "TestMain.h"
#include <QXmlStreamReader>

using InstallTools::run;

// `cmake --install` into a scratch prefix gives an application the desktop can list, start and show in a
// software centre, and the demo command's server serves the catalogue the player was built with.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so a broken install is
    // reported once, with cmake's output, rather than as missing files in test after test.
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const auto result = run(QStringLiteral(HARKWELL_CMAKE),
                                {QStringLiteral("--install"), InstallTools::buildDir(), QStringLiteral("--prefix"),
                                 m_prefix.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    }

    void validatorsAcceptTheDesktopFiles_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("file");
        QTest::addRow("desktop entry") << QStringLiteral("desktop-file-validate") << QStringList()
                                       << QStringLiteral("share/applications/harkwell.desktop");
        // With --no-net appstreamcli does not look up the URLs in the metainfo, so the result does
        // not depend on a network.
        QTest::addRow("AppStream metainfo")
            << QStringLiteral("appstreamcli") << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net")}
            << QStringLiteral("share/metainfo/" HARKWELL_APPSTREAM_ID ".metainfo.xml");
    }

    void validatorsAcceptTheDesktopFiles()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, options);
        QFETCH(QString, file);
        const QString path = m_prefix.filePath(file);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const auto result = run(validator, options << path);
        // Checked before the exit code, so that a validator missing from the machine is reported
        // by name and not as a rejected file.
        QVERIFY2(result.started, qPrintable(validator + QStringLiteral(": ") + result.output));
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // Warnings leave the exit code at 0 for desktop-file-validate; they count as faults here.
        QVERIFY2(!result.output.contains(QStringLiteral("warning:")) && !result.output.contains(QStringLiteral("error:")),
                 qPrintable(result.output));
    }

    void desktopEntryStartsTheInstalledPlayerWithItsIcon()
    {
        const QMap<QString, QString> entry = desktopEntry();
        // Exec may carry arguments or field codes after the command, so only its first word
        // counts: "harkwell %U" would give "harkwell".
        const QString exec = entry.value(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
        QCOMPARE(exec, QStringLiteral("harkwell"));
        const QFileInfo player(m_prefix.filePath(QStringLiteral("bin/") + exec));
        QVERIFY2(player.isExecutable(), qPrintable(player.filePath()));
        const QString icon = entry.value(QStringLiteral("Icon"));
        QVERIFY(QFileInfo::exists(m_prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
        QVERIFY(QFileInfo::exists(m_prefix.filePath(QStringLiteral("share/icons/hicolor/48x48/apps/%1.png").arg(icon))));
    }

    void iconInEveryHicolorSize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void iconInEveryHicolorSize()
    {
        QFETCH(int, size);
        // The one arg call fills both %1 markers, so 48 gives the folder 48x48. The size
        // comparison below then holds the folder name to the real pixels.
        QImageReader reader(m_prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/harkwell.png").arg(size)));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(size, size));
        // Drawn, with clear corners (a rounded tile, a faint shadow at most), not a blank or a filled square.
        QVERIFY(qAlpha(image.pixel(0, 0)) < 32);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }

    void scalableIconIsAnSvgDrawing()
    {
        QFile file(m_prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/harkwell.svg")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QStringLiteral("svg"));
        QCOMPARE(xml.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 256 256"));
        // Counts path and rect elements at any depth, those inside groups included, so that an svg
        // with a valid root but next to nothing drawn in it fails.
        int shapes = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && (xml.name() == QLatin1String("path") || xml.name() == QLatin1String("rect")))
                ++shapes;
        }
        // atEnd is also true after a parse error, so the loop ends on malformed XML too and this
        // check tells it from a complete document.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(shapes >= 5);
    }

    void metainfoShowsTheScreenshotsOfDocs()
    {
        QFile file(m_prefix.filePath(QStringLiteral("share/metainfo/" HARKWELL_APPSTREAM_ID ".metainfo.xml")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList images;
        int defaults = 0;
        QString launchable;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            // A default screenshot is counted at its own start tag. Its image child arrives later
            // as a start element of its own, so the one screenshot adds to both defaults and
            // images.
            if (xml.name() == QLatin1String("screenshot") &&
                xml.attributes().value(QStringLiteral("type")) == QLatin1String("default"))
                ++defaults;
            else if (xml.name() == QLatin1String("image"))
                images << xml.readElementText();
            else if (xml.name() == QLatin1String("launchable"))
                launchable = xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(launchable, QStringLiteral("harkwell.desktop"));
        QCOMPARE(defaults, 1);
        QVERIFY(images.size() >= 3);
        for (const QString &url : std::as_const(images)) {
            QVERIFY2(url.startsWith(QStringLiteral("https://")), qPrintable(url));
            // Only the last path segment is compared: a URL ending in /docs/main.png needs
            // docs/main.png in the source tree. Nothing is fetched.
            const QString name = url.section(QLatin1Char('/'), -1);
            QVERIFY2(QFileInfo::exists(QStringLiteral(HARKWELL_SOURCE_DIR "/docs/") + name), qPrintable(name));
        }
    }

    void installedCommandsAnswerWithoutADisplay()
    {
        const auto version = run(m_prefix.filePath(QStringLiteral("bin/harkwell")), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.output.trimmed(), QStringLiteral("harkwell " HARKWELL_VERSION));
        const auto help = run(m_prefix.filePath(QStringLiteral("bin/harkwell-demo")), {QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.output.startsWith(QStringLiteral("Usage: harkwell-demo")), qPrintable(help.output));
    }

    // Every installed command has its manual page, which names each option its --help lists.
    void everyCommandHasItsManualPage()
    {
        const QStringList commands = QDir(m_prefix.filePath(QStringLiteral("bin"))).entryList(QDir::Files);
        // A command added to the install or dropped from it fails here, so this count has to
        // change along with it.
        QCOMPARE(commands.size(), 3);
        for (const QString &command : commands) {
            const QString page = m_prefix.filePath(QStringLiteral("share/man/man1/%1.1.gz").arg(command));
            // -dc writes the unpacked page to standard output and leaves the installed file as it
            // is. A missing page gives a nonzero exit code, so it is reported by its path on the
            // next line.
            const auto text = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), page});
            QVERIFY2(text.exitCode == 0, qPrintable(page));
            // The page for harkwell has to open with ".TH HARKWELL ", whose closing space rejects
            // a page titled HARKWELL-DEMO.
            QVERIFY2(text.output.startsWith(QStringLiteral(".TH ") + command.toUpper() + QLatin1Char(' ')),
                     qPrintable(command));
            const auto help = run(m_prefix.filePath(QStringLiteral("bin/") + command), {QStringLiteral("--help")});
            QCOMPARE(help.exitCode, 0);
            // An option counts only at the start of the help or after white space, and its name
            // has at least two characters, lower-case letters and hyphens: "--dry-run" gives
            // "dry-run".
            static const QRegularExpression option(QStringLiteral("(?:^|\\s)--([a-z][a-z-]+)"));
            for (auto it = option.globalMatch(help.output); it.hasNext();) {
                const QString name = it.next().captured(1);
                QString escaped = name;
                // The manual's source writes a literal hyphen as \-, so dry-run is looked for as
                // \-\-dry\-run.
                escaped.replace(QLatin1Char('-'), QStringLiteral("\\-"));
                QVERIFY2(text.output.contains(QStringLiteral("\\-\\-") + escaped),
                         qPrintable(QStringLiteral("%1: --%2").arg(command, name)));
            }
        }
    }

    // harkwell-demo starts this server on the bundled catalogue's port; here it runs on a free port, and every
    // track the player's bundled catalogue names is served from the installed content.
    void installedServerServesEveryTrackOfTheBundledCatalogue()
    {
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 leaves the choice to the system, so the port is known only from what the server
        // prints, which is why the log is read below before any request.
        server.start(m_prefix.filePath(QStringLiteral("libexec/harkwell/sample-server")),
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--root"),
                      m_prefix.filePath(QStringLiteral("share/harkwell/sample-content"))});
        QVERIFY(server.waitForStarted());
        const QRegularExpression listening(QStringLiteral("at (http://127\\.0\\.0\\.1:\\d+/)"));
        QString log;
        QRegularExpressionMatch match;
        // The condition is evaluated repeatedly until it holds or 10 s pass. Each time it appends
        // the newly arrived output and matches the whole log, so an address split over two reads
        // is still found, and the pattern's closing slash keeps a port number cut short from
        // matching.
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromLocal8Bit(server.readAll()),
                                  (match = listening.match(log)).hasMatch()),
                                 10000);
        const QString base = match.captured(1);

        const auto catalogue = PropertyList::readFile(QStringLiteral(":/ListAlbum.plist"));
        QVERIFY(catalogue);
        QStringList urls;
        // The catalogue is a map of books, each with an "elements" map of tracks. A track without
        // a url adds an empty string, which then fails the host check below.
        for (const QVariant &book : catalogue->toMap())
            for (const QVariant &track : book.toMap().value(QStringLiteral("elements")).toMap())
                urls << track.toMap().value(QStringLiteral("url")).toString();
        QVERIFY(urls.size() >= 5);

        // Declared before the replies, which are its children: each unique_ptr deletes its reply
        // first, so the manager does not delete it a second time.
        QNetworkAccessManager network;
        for (const QString &url : std::as_const(urls)) {
            const QUrl bundled(url);
            QCOMPARE(bundled.host(), QStringLiteral("127.0.0.1"));
            // Keeps only the path of the bundled URL and puts it on the test server's address.
            // With the server on port 40123, a bundled /a/b.mp3 is fetched as /a/b.mp3 from port
            // 40123, whatever port the catalogue names.
            std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(base).resolved(
                QUrl(bundled.path().mid(1))))));
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            QVERIFY(finished.wait(30000));
            QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(url + QStringLiteral(": ") + reply->errorString()));
            // A reply without a network error can still have an empty body, so the size is checked
            // as well.
            QVERIFY2(reply->readAll().size() > 1000, qPrintable(url));
        }
        server.terminate();
        QVERIFY(server.waitForFinished(5000));
    }

    // The menu entry starts harkwell alone. With the bundled catalogue in use it serves the bundled books
    // itself, at the address that catalogue names, from the installed content; a book streamed from there
    // plays on the null sink; once the player has quit the address no longer answers.
    void installedPlayerServesAndPlaysItsBundledBooks()
    {
        const auto catalogue = PropertyList::readFile(QStringLiteral(":/ListAlbum.plist"));
        QVERIFY(catalogue);
        // A key missing anywhere in this chain yields an empty map or string, and so an empty URL,
        // which the host check below catches.
        const QUrl track(catalogue->toMap()
                             .value(QStringLiteral("audiobook0"))
                             .toMap()
                             .value(QStringLiteral("elements"))
                             .toMap()
                             .value(QStringLiteral("song0"))
                             .toMap()
                             .value(QStringLiteral("url"))
                             .toString());
        QCOMPARE(track.host(), QStringLiteral("127.0.0.1"));

        // Folders of its own, so that no catalogue kept by another test's run is in use.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
        // Declared after home, so on an early return the process object goes first, killing a
        // player that still runs, and its folders are removed afterwards.
        QProcess player;
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(m_prefix.filePath(QStringLiteral("bin/harkwell")), QStringList());
        QVERIFY(player.waitForStarted());
        QString log;
        // The expected line names the catalogue's own port and the content folder with symbolic
        // links resolved, so a temporary folder reached through a link still matches.
        const QString serving =
            QStringLiteral("serving the bundled books from %1 on 127.0.0.1:%2")
                .arg(QFileInfo(m_prefix.filePath(QStringLiteral("share/harkwell/sample-content"))).canonicalFilePath())
                .arg(track.port());
        // Also stops waiting once the player has exited, so a failed start shows its log at once
        // and not after 60 s. The check that follows tells the two outcomes apart.
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromLocal8Bit(player.readAll()),
                                   log.contains(serving) || player.state() == QProcess::NotRunning),
                                  qPrintable(log), 60000);
        QVERIFY2(log.contains(serving), qPrintable(log));

        {
            // The scope ends the stream before the player is told to quit, so nothing is still
            // reading from its server then. The sink comes first because locals are destroyed in
            // reverse order, and the streamer has to go before the sink it plays on.
            SinkRecorder sink;
            QVERIFY(sink.isLoaded());
            AudioStreamer streamer(track);
            streamer.start();
            QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
            QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs);
            QVERIFY(streamer.isPlaying());
            streamer.stop();
            QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), SinkRecorder::patienceMs);
        }

        player.terminate();
        QVERIFY(player.waitForFinished(30000));
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(track)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(30000));
        // The URL that streamed above must now be refused, which shows that the port was closed
        // along with the player. A reply, a timeout or another kind of error fails here.
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    }

private:
    // Collects the key=value lines of the whole file into one map, whatever group they stand in,
    // so a key repeated in a later group replaces the earlier value. The split is at the first
    // equals sign: "Exec=a b=c" gives "Exec" and "a b=c". Lines without one, such as group
    // headers, are dropped. An unreadable file gives an empty map, and the caller's comparison of
    // Exec then fails.
    QMap<QString, QString> desktopEntry() const
    {
        QFile file(m_prefix.filePath(QStringLiteral("share/applications/harkwell.desktop")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QMap<QString, QString> entry;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                entry.insert(line.left(eq), line.mid(eq + 1));
        }
        return entry;
    }

    // The scratch prefix, created and deleted with the test object, so the installed tree lasts
    // through all the slots.
    QTemporaryDir m_prefix;
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
