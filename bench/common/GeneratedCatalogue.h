#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Input shared by the benchmarks: a catalogue of many books in the bundled catalogue's shape.
namespace BenchCatalogue {

inline constexpr int bookCount = 10000;
inline constexpr int tracksPerBook = 8;

// The catalogue as an XML property list, about 32 MB for the default size.
QByteArray generateCatalogue(int books = bookCount);
// The same document written to a file as it is made, for sizes whose tree would not fit beside the readers
// (200,000 books are about 670 MB); false when the file cannot be written.
bool writeCatalogueFile(const QString &path, int books);

double median(std::vector<double> values);

} // namespace BenchCatalogue
