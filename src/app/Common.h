#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

// Stateless file utilities: the download root, where a track's file lies, removing files and marking folders
// as excluded from backups. The catalogue is read through it too, by the catalogue reader.
class Common
{
public:
    // The download root of the catalogue in use: "downloads" in its library folder under the user's data
    // folder (not the cache folder, which cache cleaners empty), created when missing and tagged with a
    // CACHEDIR.TAG so that backup tools skip it.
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
    // The copies of a downloaded book's covers kept in its download folder (given by a path inside it, such
    // as a track's), so that the library shows the book as it was downloaded whatever its catalogue says
    // later.
    static QString coverCopyPath(const QString &pathInFolder, bool large);
    // Copies the covers the book names (beside the catalogue file, else bundled) into its download folder.
    static void keepCoverCopies(const AudiobookInfo &book);
    // Logs the path, then deletes the file or folder there; failures are ignored.
    static void removeFile(const QString &path);
    // Marks the item at a file URL as excluded from backups; false when the URL gives no path or the
    // attribute cannot be set.
    static bool addSkipBackupAttributeToItemAtURL(const QUrl &url);

    // The catalogue's two read operations (CatalogueReader has the rest).
    static QVariantMap readPlistGetAudioBook(const QString &name);
    static std::optional<AudiobookInfo> readPlistGetAudioBookBykey(const QString &name, const QString &key);
};
