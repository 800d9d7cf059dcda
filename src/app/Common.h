#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

// A catalogue's books in list order ("audiobook0", "audiobook1", ..., an empty record for a gap), with their
// names case-folded for a case-blind search.
struct CatalogueBooks
{
    QList<AudiobookInfo> books;
    QStringList foldedNames;
};

// Stateless file utilities and the catalogue readers shared by the screens.
class Common
{
public:
    // The download root: "downloads" in the user's data folder (not the cache folder, which cache cleaners
    // empty), created when missing and tagged with a CACHEDIR.TAG so that backup tools skip it.
    static QString getDocumentsDirectory();
    // Where earlier builds put downloads: the user's cache folder. Their library entries still play from
    // there.
    static QString legacyDownloadRoot();
    // A track's local file name: the text after the last "/" of its URL (the whole URL when it has none). A
    // URL with a query or a fragment gives the last piece of its path, percent-decoded, without either.
    static QString fileNameOfURL(const QString &url);
    // Where a downloaded track lies: "<download root>/<folder>/<file name>", the one text form that the store
    // records and that the screens and players compare. The folder is a book's folderdown, or "files".
    static QString localPathOfTrack(const QString &folder, const QString &url);
    // Where a downloaded track is played from: localPathOfTrack(), or the same place under the legacy root
    // when only an earlier build's download is there.
    static QString playablePathOfTrack(const QString &folder, const QString &url);
    // Logs the path, then deletes the file or folder there; failures are ignored.
    static void removeFile(const QString &path);
    // Marks the item at a file URL as excluded from backups; false when the URL gives no path or the
    // attribute cannot be set.
    static bool addSkipBackupAttributeToItemAtURL(const QUrl &url);

    // The whole catalogue root ("audiobook0", "audiobook1", ...), or an empty map when the catalogue is
    // missing or cannot be read. Records that are not dictionaries are left out.
    static QVariantMap readPlistGetAudioBook(const QString &name);
    // The same books in list order.
    static CatalogueBooks readPlistGetAudioBookInOrder(const QString &name);
    // The same books in list order, for a screen that shows them as they come: `whole` gets them, and before that `outline` may get them with their
    // "elements" empty. A small or already read catalogue goes to `whole` before this returns; a large one is
    // read on a worker thread, and what it gives arrives on context's thread (nothing once context has gone).
    // A readPlistGetAudioBook meanwhile waits for that read instead of reading again.
    static void readPlistGetAudioBookInBackground(const QString &name, QObject *context,
                                                  std::function<void(const CatalogueBooks &)> outline,
                                                  std::function<void(const CatalogueBooks &)> whole);
    // Starts reading a large catalogue on a worker thread, so that it is under way while the screens are
    // built.
    static void prefetchCatalogue();
    // One book record of the catalogue, or nothing when there is no such entry.
    static std::optional<AudiobookInfo> readPlistGetAudioBookBykey(const QString &name, const QString &key);

    // Where the catalogue named "ListAlbum" is read from; an empty path restores the bundled resource.
    static void setCatalogueFile(const QString &path);
    static QString catalogueFile();
    // The catalogue of this run, from the command line: a file given (empty for none) is kept in the user
    // defaults, `reset` drops the kept one first; with neither, the kept file (or the bundled catalogue) is read.
    static void chooseCatalogue(const QString &given, bool reset);

    // A cover image the catalogue names: with a catalogue file given, the image of that name beside the file
    // comes first; then the bundled image of that name.
    static QPixmap coverImageNamed(const QString &name);
};
