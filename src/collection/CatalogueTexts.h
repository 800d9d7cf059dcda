#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The text forms a catalogue holds, and the names and addresses made for a user's folder of audio files.
namespace CatalogueTexts {

// A duration in the players' minute-second form: whole minutes (never folded into hours), then whole seconds,
// each at least two digits ("00:09", "61:05").
QString timeText(double seconds);
// Bytes as megabytes (of 1,048,576 bytes) with two decimals ("0.26").
QString sizeText(qint64 bytes);

// True when a is before b in natural order: runs of digits compare by their value ("2" before "10"), the rest
// without regard to case; names equal that way fall back to plain text order, so the order is total.
bool naturalLess(const QString &a, const QString &b);

// The base URL as a catalogue writes it: an absolute http or https URL without query or fragment, decoded
// ("My Books", not "My%20Books") because the players percent-encode a track's URL text themselves. Nothing
// when it is not such a URL or a "%" would remain in it.
std::optional<QString> baseUrl(const QString &text, QString *error = nullptr);
// The base URL, then each path piece as it stands, joined by "/".
QString urlFor(const QString &base, const QStringList &pieces);
// Why a file or folder name cannot be a piece of a track's URL, or an empty text when it can. The streaming
// players encode "%" and "#" in a URL text but leave "?"; the downloads read "%", "#" and "?" as URL syntax.
QString unservableReason(const QString &name);

// A name made from a folder's name that is safe as one path component (letters, digits, "-", "_", "."; no
// leading dot; at most 80 characters) and differs, ignoring case, from every name in `taken` and from the
// names the download root keeps for itself. The result is added to `taken` (in lower case).
QString folderdownFor(const QString &folderName, QSet<QString> &taken);

// Lyrics text of an LRC file: the time tags and the header tags ([ar:...], [ti:...]) taken out.
QString lyricsFromLrc(const QString &lrc);

} // namespace CatalogueTexts
