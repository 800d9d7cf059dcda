#pragma once

#include <QByteArray>
#include <vector>

// Input shared by the benchmarks: a catalogue of many books in the bundled catalogue's shape.
namespace BenchCatalogue {

inline constexpr int bookCount = 10000;
inline constexpr int tracksPerBook = 8;

// The catalogue as an XML property list, about 32 MB for the default size.
QByteArray generateCatalogue(int books = bookCount);

double median(std::vector<double> values);

} // namespace BenchCatalogue
