// Reading a 10,000-book catalogue through Common::readPlistGetAudioBook, first call and cached call, beside a
// bare libplist parse of the same file. Each round copies the file to a new path so that the first call of
// the round starts cold. Prints the medians and ends with "ratio catalogue <first call / bare parse>".

#include "app/Common.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int bookCount = 10000;
constexpr int tracksPerBook = 8;
constexpr int rounds = 5;

plist_t text(const QString &value)
{
    return plist_new_string(value.toUtf8().constData());
}

QByteArray generateCatalogue()
{
    plist_t root = plist_new_dict();
    for (int b = 0; b < bookCount; ++b) {
        plist_t book = plist_new_dict();
        const QString key = QStringLiteral("audiobook%1").arg(b);
        plist_dict_set_item(book, "key", text(key));
        plist_dict_set_item(book, "name", text(QStringLiteral("Collected Stories, volume %1").arg(b)));
        plist_dict_set_item(book, "author", text(QStringLiteral("Author number %1").arg(b % 997)));
        plist_dict_set_item(book, "number", text(QString::number(tracksPerBook)));
        plist_dict_set_item(book, "size", text(QStringLiteral("%1.4").arg(40 + b % 300)));
        plist_dict_set_item(book, "cover", text(QStringLiteral("cover%1.png").arg(b % 50)));
        plist_dict_set_item(book, "cover_large", text(QStringLiteral("cover%1_large.png").arg(b % 50)));
        plist_dict_set_item(book, "description",
                            text(QStringLiteral("A reading of the collected stories, recorded in the public "
                                                "domain. ")
                                     .repeated(1 + b % 5)));
        plist_dict_set_item(book, "folderdown", text(QStringLiteral("book%1").arg(b)));
        plist_t elements = plist_new_dict();
        for (int t = 0; t < tracksPerBook; ++t) {
            plist_t track = plist_new_dict();
            plist_dict_set_item(track, "name", text(QStringLiteral("Chapter %1").arg(t + 1)));
            plist_dict_set_item(
                track, "time",
                text(QStringLiteral("%1:%2").arg(10 + t).arg(t * 7 % 60, 2, 10, QLatin1Char('0'))));
            plist_dict_set_item(track, "size", text(QStringLiteral("%1.2").arg(5 + t)));
            plist_dict_set_item(
                track, "url",
                text(QStringLiteral("http://127.0.0.1:8765/audio/book%1/chapter%2.mp3").arg(b).arg(t)));
            plist_dict_set_item(track, "lyrics",
                                text(t == 0 ? QStringLiteral("Opening words of the chapter.") : QString()));
            plist_dict_set_item(elements, QStringLiteral("song%1").arg(t).toUtf8().constData(), track);
        }
        plist_dict_set_item(book, "elements", elements);
        plist_dict_set_item(root, key.toUtf8().constData(), book);
    }
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QByteArray data(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return data;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out << "cannot make a temporary folder\n";
        return 1;
    }
    const QByteArray catalogue = generateCatalogue();
    out << "catalogue: " << bookCount << " books, " << tracksPerBook << " tracks each, XML, "
        << catalogue.size() / 1024 << " KiB\n";

    std::vector<double> bare, first, cached;
    for (int round = 0; round < rounds; ++round) {
        const QString path = dir.filePath(QStringLiteral("ListAlbum-%1.plist").arg(round));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(catalogue) != catalogue.size()) {
            out << "cannot write " << path << "\n";
            return 1;
        }
        file.close();

        // Baseline: read the file and let libplist build (and free) its tree, nothing more.
        QElapsedTimer timer;
        timer.start();
        {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                return 1;
            const QByteArray bytes = in.readAll();
            plist_t root = nullptr;
            plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
            if (!root || plist_dict_get_size(root) != bookCount)
                return 1;
            plist_free(root);
        }
        bare.push_back(timer.nsecsElapsed() / 1e6);

        Common::setCatalogueFile(path);
        timer.restart();
        const QVariantMap books = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        first.push_back(timer.nsecsElapsed() / 1e6);
        if (books.size() != bookCount) {
            out << "read " << books.size() << " books instead of " << bookCount << "\n";
            return 1;
        }

        timer.restart();
        const QVariantMap again = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        cached.push_back(timer.nsecsElapsed() / 1e6);
        if (again.size() != bookCount)
            return 1;
    }

    const double bareMs = median(bare), firstMs = median(first), cachedMs = median(cached);
    out << QStringLiteral("bare libplist parse   %1 ms\n").arg(bareMs, 0, 'f', 2);
    out << QStringLiteral("first call            %1 ms\n").arg(firstMs, 0, 'f', 2);
    out << QStringLiteral("cached call           %1 ms\n").arg(cachedMs, 0, 'f', 4);
    out << QStringLiteral("cached / bare parse   %1\n").arg(cachedMs / bareMs, 0, 'f', 5);
    out << QStringLiteral("ratio catalogue %1\n").arg(firstMs / bareMs, 0, 'f', 3);
    return 0;
}
