// The catalogue reader on any document, XML or binary: the scans, the records' rules and the read of a book's
// tracks from its place in the file never crash, and every entry a scan places reads back as the whole read
// gives it.
#include "catalogue/CatalogueReader.h"
#include "platform/plist/BinaryPropertyListScanner.h"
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

// Equal values; a real that is not a number is unequal to itself, so such values are compared as written.
bool same(const QVariant &a, const QVariant &b)
{
    return a == b ||
           PropertyList::toData(a, PropertyList::Format::Xml) == PropertyList::toData(b, PropertyList::Format::Xml);
}

// The binary scan against the whole read: it refuses exactly what the whole read refuses, with the same
// reason, and every entry reads back from its object as the whole read gives it.
void checkBinary(const QByteArray &bytes)
{
    QList<BinaryPropertyListScanner::Entry> entries;
    bool rootIsDictionary = false;
    QString scanError;
    const auto outcome = BinaryPropertyListScanner::scanData(
        bytes, [&](BinaryPropertyListScanner::Entry &&entry) { entries.append(std::move(entry)); },
        &rootIsDictionary, &scanError);
    if (outcome == PropertyListScanner::Outcome::NotScannable)
        return;
    QString wholeError;
    const auto whole = PropertyList::readData(bytes, &wholeError);
    if ((outcome == PropertyListScanner::Outcome::Read) != bool(whole))
        std::abort();
    if (!whole) {
        if (scanError != wholeError)
            std::abort();
        return;
    }
    if (rootIsDictionary != (whole->typeId() == QMetaType::QVariantMap))
        std::abort();
    const QVariantMap root = whole->toMap();
    QVariantMap scanned;
    for (const BinaryPropertyListScanner::Entry &entry : std::as_const(entries)) {
        const auto value = BinaryPropertyListScanner::readValueFromData(bytes, entry.begin);
        if (!value)
            std::abort();
        // A key written twice keeps its last value.
        scanned.insert(entry.key, *value);
        if (entry.kind == PropertyListScanner::Kind::String && entry.text != value->toString())
            std::abort();
    }
    if (!same(scanned, root))
        std::abort();
}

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
    checkPlaces(bytes);
    checkBinary(bytes);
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
