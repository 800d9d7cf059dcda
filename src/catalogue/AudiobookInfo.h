#pragma once

#include <QVariantList>
#include <QVariantMap>

// Catalogue records, string-keyed exactly as they stand in the catalogue; every value is text except a book's
// "elements", the dictionary of its tracks ("song0", "song1", ...).
using AudiobookInfo = QVariantMap;
using SongInfo = QVariantMap;
// A single-track entry of the download list; it repeats the book-record keys so it can be downloaded like a
// one-track book. The key "isFile" tells it apart from a whole-book entry.
using DownloadFileInfo = QVariantMap;
