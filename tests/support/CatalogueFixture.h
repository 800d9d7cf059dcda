#pragma once

#include <QString>
#include <QVariantMap>

class SampleServer;

namespace TestSupport {

// Writes a catalogue (dictionaries of text, as the catalogue holds them) as an XML property list.
bool writeCatalogue(const QString &path, const QVariantMap &root);

// The sample catalogue with its track URLs pointing at the given server instead of the default port.
QVariantMap sampleCatalogueFor(const SampleServer &server);

} // namespace TestSupport
