#include "CatalogueBuilder.h"

#include "BookScanner.h"
#include "CatalogueTexts.h"
#include "CoverArt.h"
#include "platform/plist/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

// Writes the bytes unless the file already holds them, so that a second run leaves the files as they were.
bool writeIfChanged(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

SongInfo songRecord(const ScannedTrack &track, const QString &base, const QStringList &bookPieces)
{
    QStringList pieces = bookPieces;
    if (!track.discFolder.isEmpty())
        pieces.append(track.discFolder);
    pieces.append(track.fileName);
    SongInfo song{{QStringLiteral("name"), track.title},
                  {QStringLiteral("time"), CatalogueTexts::timeText(track.seconds)},
                  {QStringLiteral("size"), CatalogueTexts::sizeText(track.bytes)},
                  {QStringLiteral("url"), CatalogueTexts::urlFor(base, pieces)},
                  {QStringLiteral("lyrics"), track.lyrics}};
    // The one added key: players that know chapters offer them, readers of the plain format pass it over.
    if (!track.chapters.isEmpty()) {
        QVariantList chapters;
        for (qsizetype i = 0; i < track.chapters.size(); ++i) {
            const MediaChapter &chapter = track.chapters.at(i);
            const QString title =
                chapter.title.isEmpty() ? QStringLiteral("Chapter %1").arg(i + 1) : chapter.title;
            chapters.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("start"), chapter.start}});
        }
        song.insert(QStringLiteral("chapters"), chapters);
    }
    return song;
}

// A folder that holds a book, with the path pieces of its address under the base URL.
struct BookFolder
{
    QString path;
    QStringList pieces;
    QString authorFolder; // the author's folder it lies in, empty for a book at the top
    QString leftOut;      // why the folder is left out, reported in its turn; empty for a book
};

// Draws or fits and encodes the covers on a pool of threads while the next books' files are read: drawing and
// encoding take about as long as reading the headers. At most a few covers wait at a time, since a cover file
// may be a large picture.
class CoverJobs
{
public:
    CoverJobs() : m_waiting(2 * qMax(1, QThread::idealThreadCount())) {}

    void make(const CoverArt::Cover &cover, const QString &name, const QString &author, const QString &smallName,
              const QString &largeName)
    {
        m_waiting.acquire();
        m_pool.start([this, cover, name, author, smallName, largeName] {
            const auto side = [&](int pixels) {
                return cover.source == CoverArt::Source::Drawn ? CoverArt::drawn(name, author, pixels)
                                                               : CoverArt::fitted(cover.image, pixels);
            };
            const QByteArray small = CoverArt::png(side(CoverArt::smallSide));
            const QByteArray large = CoverArt::jpeg(side(CoverArt::largeSide));
            {
                const QMutexLocker lock(&m_mutex);
                m_files.insert(smallName, small);
                m_files.insert(largeName, large);
            }
            m_waiting.release();
        });
    }

    // Every cover made, by file name.
    QMap<QString, QByteArray> finish()
    {
        m_pool.waitForDone();
        return m_files;
    }

private:
    QSemaphore m_waiting;
    QMutex m_mutex;
    QMap<QString, QByteArray> m_files;
    // Last, so that it is gone first: its destructor waits for the jobs, which use the members above.
    QThreadPool m_pool;
};

} // namespace

QString CatalogueBuilder::catalogueFileName()
{
    return QStringLiteral("ListAlbum.plist");
}

CatalogueBuilder::Result CatalogueBuilder::build(const Options &options, const Report &skipped)
{
    Result result;
    const QDir root(options.folder);
    if (!root.exists()) {
        result.error = QStringLiteral("%1: no such folder").arg(options.folder);
        return result;
    }
    if (!QDir().mkpath(options.output)) {
        result.error = QStringLiteral("%1: cannot make the folder").arg(options.output);
        return result;
    }
    const QString outputPath = QFileInfo(options.output).canonicalFilePath();

    const auto report = [&](const QString &path, const QString &reason) {
        skipped(QStringLiteral("%1: %2").arg(QDir::cleanPath(path), reason));
    };
    // Hidden folders, and the output folder when it lies in the collection, are not books.
    const auto subfolders = [&](const QDir &dir) {
        QStringList names;
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!name.startsWith(QLatin1Char('.')) && QFileInfo(dir.filePath(name)).canonicalFilePath() != outputPath)
                names.append(name);
        }
        std::sort(names.begin(), names.end(), CatalogueTexts::naturalLess);
        return names;
    };

    // A folder at the top is a book when it holds audio (or disc folders of it), else an author's folder of
    // book folders.
    QList<BookFolder> bookFolders;
    for (const QString &folderName : subfolders(root)) {
        const QString path = root.filePath(folderName);
        if (const QString reason = CatalogueTexts::unservableReason(folderName); !reason.isEmpty()) {
            bookFolders.append({path, {}, {}, reason});
            continue;
        }
        const QDir folder(path);
        if (BookScanner::holdsBook(folder)) {
            bookFolders.append({path, {folderName}, {}, {}});
            continue;
        }
        const QString noAudio = QStringLiteral("no audio file it can read, left out");
        QList<BookFolder> books;
        bool anyBook = false;
        for (const QString &bookName : subfolders(folder)) {
            const QString bookPath = folder.filePath(bookName);
            if (const QString reason = CatalogueTexts::unservableReason(bookName); !reason.isEmpty()) {
                books.append({bookPath, {}, {}, reason});
            } else if (BookScanner::holdsBook(QDir(bookPath))) {
                books.append({bookPath, {folderName, bookName}, folderName, {}});
                anyBook = true;
            } else {
                books.append({bookPath, {}, {}, noAudio});
            }
        }
        if (anyBook)
            bookFolders.append(books);
        else
            bookFolders.append({path, {}, {}, noAudio});
    }

    QSet<QString> takenFolders;
    CoverJobs covers;
    for (const BookFolder &bookFolder : std::as_const(bookFolders)) {
        const QString &path = bookFolder.path;
        if (!bookFolder.leftOut.isEmpty()) {
            report(path, bookFolder.leftOut);
            continue;
        }
        const QString folderName = bookFolder.pieces.last();
        const QDir folder(path);
        const std::optional<ScannedBook> book = BookScanner::scan(folder, report, bookFolder.authorFolder);
        if (!book) {
            report(path, QStringLiteral("no audio file it can read, left out"));
            continue;
        }
        const QString folderdown = CatalogueTexts::folderdownFor(folderName, takenFolders);
        const CoverArt::Cover cover = CoverArt::choose(folder, book->firstPicture, report);
        const QString smallName = QStringLiteral("cover_small_%1.png").arg(folderdown);
        const QString largeName = QStringLiteral("cover_large_%1.jpg").arg(folderdown);
        covers.make(cover, book->name, book->author, smallName, largeName);

        QVariantMap elements;
        qint64 totalBytes = 0;
        for (qsizetype i = 0; i < book->tracks.size(); ++i) {
            const ScannedTrack &track = book->tracks.at(i);
            elements.insert(QStringLiteral("song%1").arg(i), songRecord(track, options.baseUrl, bookFolder.pieces));
            totalBytes += track.bytes;
        }
        const QString key = QStringLiteral("audiobook%1").arg(result.books);
        const AudiobookInfo record{{QStringLiteral("key"), key},
                                   {QStringLiteral("name"), book->name},
                                   {QStringLiteral("author"), book->author},
                                   {QStringLiteral("number"), QString::number(book->tracks.size())},
                                   {QStringLiteral("size"), CatalogueTexts::sizeText(totalBytes)},
                                   {QStringLiteral("cover"), smallName},
                                   {QStringLiteral("cover_large"), largeName},
                                   {QStringLiteral("description"), book->description},
                                   {QStringLiteral("folderdown"), folderdown},
                                   {QStringLiteral("elements"), elements}};
        result.catalogue.insert(key, record);
        ++result.books;
        result.tracks += int(book->tracks.size());
    }
    if (result.books == 0) {
        result.error = QStringLiteral("%1: no book with an audio file it can read").arg(options.folder);
        return result;
    }

    const QDir output(options.output);
    const QMap<QString, QByteArray> coverFiles = covers.finish();
    for (auto it = coverFiles.cbegin(); it != coverFiles.cend(); ++it) {
        if (!writeIfChanged(output.filePath(it.key()), it.value(), &result.error))
            return result;
    }
    const auto format = options.binary ? PropertyList::Format::Binary : PropertyList::Format::Xml;
    QString error;
    const std::optional<QByteArray> document = PropertyList::toData(result.catalogue, format, &error);
    if (!document) {
        result.error = error;
        return result;
    }
    writeIfChanged(output.filePath(catalogueFileName()), *document, &result.error);
    return result;
}
