// The catalogue reader on any document: the scan, the records' rules and the read of a book's tracks from its
// place in the file never crash, and every entry the scan places reads back as the whole read gives it.
#include "catalogue/CatalogueReader.h"
#include "platform/plist/PropertyList.h"
#include "platform/plist/PropertyListScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The scan's places against the whole read: a key written once has the whole read's value.
void checkPlaces(const QByteArray &bytes)
{
    QHash<QString, int> seen;
    QList<PropertyListScanner::Entry> entries;
    const auto outcome = PropertyListScanner::scanData(
        bytes, [&](PropertyListScanner::Entry &&entry) { ++seen[entry.key]; entries.append(std::move(entry)); },
        nullptr, nullptr);
    if (outcome != PropertyListScanner::Outcome::Read)
        return;
    const auto whole = PropertyList::readData(bytes);
    if (!whole)
        return;
    const QVariantMap root = whole->toMap();
    for (const PropertyListScanner::Entry &entry : std::as_const(entries)) {
        if (seen.value(entry.key) != 1)
            continue;
        const auto value = PropertyListScanner::readValueFromData(bytes, entry.begin, entry.end);
        if (!value || *value != root.value(entry.key))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = [] {
        qInstallMessageHandler(quiet);
        return QDir::temp().filePath(QStringLiteral("fuzz-catalogue-%1.plist").arg(QCoreApplication::applicationPid()));
    }();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Binary documents go to the whole read, which has its own target.
    if (bytes.startsWith("bplist"))
        return -1;
    checkPlaces(bytes);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    CatalogueReader::setCatalogueFile(path);
    const CatalogueBooks books = CatalogueReader::readPlistGetAudioBookInOrder(QStringLiteral("ListAlbum"));
    for (qsizetype i = 0; i < books.books.size() && i < 64; ++i)
        (void)books.wholeBook(i).size();
    (void)CatalogueReader::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook0"));
    return 0;
}
