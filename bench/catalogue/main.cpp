// Reading a 10,000-book catalogue through Common::readPlistGetAudioBook, first call and cached call, beside a
// bare libplist parse of the same file. Each round copies the file to a new path so that the first call of
// the round starts cold. Prints the medians and ends with "ratio catalogue <first call / bare parse>".

#include "GeneratedCatalogue.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"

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

using BenchCatalogue::bookCount;
using BenchCatalogue::generateCatalogue;
using BenchCatalogue::median;
using BenchCatalogue::tracksPerBook;
constexpr int rounds = 5;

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

        CatalogueReader::setCatalogueFile(path);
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
