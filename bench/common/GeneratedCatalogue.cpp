/*
 * Builds synthetic audiobook catalogues as XML property lists, with all content derived from the
 * book and track indices, so equal counts give equal data. One route assembles a libplist tree and
 * serialises it in memory; the other prints the XML by hand and writes it out in chunks, so its
 * memory use does not grow with the number of books. The field formulas are written out in both
 * routes, so a change to one must be repeated in the other or the two documents differ. A small
 * median helper for timings sits beside them.
 */
#include "GeneratedCatalogue.h"

#include <QFile>
#include <QString>

#include <plist/plist.h>

#include <algorithm>

namespace BenchCatalogue {

namespace {

plist_t text(const QString &value)
{
    // libplist copies the string, so the temporary UTF-8 buffer may die at the end of this
    // statement.
    return plist_new_string(value.toUtf8().constData());
}

} // namespace

// Each finished node is handed to its parent dictionary, which then owns it, so the single
// plist_free on the root releases the whole tree.
QByteArray generateCatalogue(int books)
{
    plist_t root = plist_new_dict();
    for (int b = 0; b < books; ++b) {
        plist_t book = plist_new_dict();
        const QString key = QStringLiteral("audiobook%1").arg(b);
        plist_dict_set_item(book, "key", text(key));
        plist_dict_set_item(book, "name", text(QStringLiteral("Collected Stories, volume %1").arg(b)));
        // Authors repeat every 997 books: books 0 and 997 both get "Author number 0".
        plist_dict_set_item(book, "author", text(QStringLiteral("Author number %1").arg(b % 997)));
        plist_dict_set_item(book, "number", text(QString::number(tracksPerBook)));
        plist_dict_set_item(book, "size", text(QStringLiteral("%1.4").arg(40 + b % 300)));
        plist_dict_set_item(book, "cover", text(QStringLiteral("cover%1.png").arg(b % 50)));
        plist_dict_set_item(book, "cover_large", text(QStringLiteral("cover%1_large.png").arg(b % 50)));
        // Length varies from one to five copies of the sentence; book 7 gets 1 + 7 % 5 = 3.
        plist_dict_set_item(book, "description",
                            text(QStringLiteral("A reading of the collected stories, recorded in the public "
                                                "domain. ")
                                     .repeated(1 + b % 5)));
        plist_dict_set_item(book, "folderdown", text(QStringLiteral("book%1").arg(b)));
        plist_t elements = plist_new_dict();
        for (int t = 0; t < tracksPerBook; ++t) {
            plist_t track = plist_new_dict();
            plist_dict_set_item(track, "name", text(QStringLiteral("Chapter %1").arg(t + 1)));
            // Seconds are padded to two digits: track 1 gives "11:07" and track 3 gives "13:21".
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
    // This constructor copies the bytes, so the buffer libplist allocated can be freed before
    // returning.
    QByteArray data(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return data;
}

namespace {

// Escapes only what element text needs; quotes pass through, so the result is not fit for
// attribute values. Working byte by byte is sound because every byte of a multi-byte UTF-8
// character is above the ASCII range.
void escapeInto(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

// Appends one key and string pair at the given tab depth: 2 for a book's fields, 4 for a track's.
// Only the value is escaped, so the key must contain no markup characters.
void entry(QByteArray &out, int indent, const char *key, const QString &value)
{
    out += QByteArray(indent, '\t') + "<key>" + key + "</key>\n" + QByteArray(indent, '\t') + "<string>";
    escapeInto(out, value);
    out += "</string>\n";
}

} // namespace

// Replaces any existing file at the path. A failure part way returns false and leaves what was
// already written; zero books still gives a complete document with an empty dictionary.
bool writeCatalogueFile(const QString &path, int books)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The layout libplist writes (keys in the order generateCatalogue sets them, tabs for indentation),
    // without the document type line, which neither reader needs.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int b = 0; b < books; ++b) {
        const QString key = QStringLiteral("audiobook%1").arg(b);
        out += "\t<key>" + key.toUtf8() + "</key>\n\t<dict>\n";
        entry(out, 2, "key", key);
        entry(out, 2, "name", QStringLiteral("Collected Stories, volume %1").arg(b));
        entry(out, 2, "author", QStringLiteral("Author number %1").arg(b % 997));
        entry(out, 2, "number", QString::number(tracksPerBook));
        entry(out, 2, "size", QStringLiteral("%1.4").arg(40 + b % 300));
        entry(out, 2, "cover", QStringLiteral("cover%1.png").arg(b % 50));
        entry(out, 2, "cover_large", QStringLiteral("cover%1_large.png").arg(b % 50));
        entry(out, 2, "description",
              QStringLiteral("A reading of the collected stories, recorded in the public domain. ").repeated(1 + b % 5));
        entry(out, 2, "folderdown", QStringLiteral("book%1").arg(b));
        out += "\t\t<key>elements</key>\n\t\t<dict>\n";
        for (int t = 0; t < tracksPerBook; ++t) {
            out += "\t\t\t<key>song" + QByteArray::number(t) + "</key>\n\t\t\t<dict>\n";
            entry(out, 4, "name", QStringLiteral("Chapter %1").arg(t + 1));
            entry(out, 4, "time", QStringLiteral("%1:%2").arg(10 + t).arg(t * 7 % 60, 2, 10, QLatin1Char('0')));
            entry(out, 4, "size", QStringLiteral("%1.2").arg(5 + t));
            entry(out, 4, "url", QStringLiteral("http://127.0.0.1:8765/audio/book%1/chapter%2.mp3").arg(b).arg(t));
            entry(out, 4, "lyrics", t == 0 ? QStringLiteral("Opening words of the chapter.") : QString());
            out += "\t\t\t</dict>\n";
        }
        out += "\t\t</dict>\n\t</dict>\n";
        // Checked only between books, so the buffer can pass 1 MiB by at most about one book
        // before it is written and emptied.
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    out += "</dict>\n</plist>\n";
    // QFile buffers writes, so the flush is needed for a late write error to reach the return
    // value.
    return file.write(out) == out.size() && file.flush();
}

// Sorts its own copy, leaving the caller's order alone. The list must not be empty; five values
// give the third smallest, and an even count gives the upper of the two middle values, not their
// mean.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace BenchCatalogue
