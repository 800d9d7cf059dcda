/*
 * Writes nested variant maps as an XML property list, and adapts the sample catalogue to a server
 * whose address is known only at run time. sampleCatalogueFor reads the sample list, swaps the
 * scheme and host of its track URLs and returns a map that writeCatalogue can save through the
 * recursive writeValue.
 */
#include "CatalogueFixture.h"

#include "SampleContent.h"
#include "SampleServer.h"
#include "platform/plist/PropertyList.h"

#include <QFile>
#include <QXmlStreamWriter>

namespace TestSupport {

static void writeValue(QXmlStreamWriter &xml, const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        xml.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            xml.writeTextElement(QStringLiteral("key"), it.key());
            writeValue(xml, it.value());
        }
        xml.writeEndElement();
    } else {
        xml.writeTextElement(QStringLiteral("string"), value.toString());
    }
}

bool writeCatalogue(const QString &path, const QVariantMap &root)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(xml, root);
    xml.writeEndElement();
    xml.writeEndDocument();
    // Writes are buffered, so an error such as a full disk may show only here.
    return file.flush();
}

QVariantMap sampleCatalogueFor(const SampleServer &server)
{
    const auto root = PropertyList::readFile(sampleContentDir() + QStringLiteral("/ListAlbum.plist"));
    if (!root)
        return {};
    const QString base = server.url(QStringLiteral("/")).toString();
    QVariantMap catalogue = root->toMap();
    for (auto book = catalogue.begin(); book != catalogue.end(); ++book) {
        QVariantMap record = book->toMap();
        QVariantMap elements = record.value(QStringLiteral("elements")).toMap();
        for (auto track = elements.begin(); track != elements.end(); ++track) {
            QVariantMap song = track->toMap();
            QString url = song.value(QStringLiteral("url")).toString();
            // Finds the first slash after the host. With "//" at 5 the search starts at 7; a slash
            // at 14 keeps the text from 15 on, so base has to end in a slash. Without a match the
            // URL stays as it is.
            const int path = int(url.indexOf(QLatin1Char('/'), url.indexOf(QStringLiteral("//")) + 2));
            if (path > 0)
                url = base + url.mid(path + 1);
            song.insert(QStringLiteral("url"), url);
            *track = song;
        }
        // The nested maps are copies, so each level has to be stored back into its parent.
        record.insert(QStringLiteral("elements"), elements);
        *book = record;
    }
    return catalogue;
}

} // namespace TestSupport
