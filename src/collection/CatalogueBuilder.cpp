#include "CatalogueBuilder.h"

#include "BookScanner.h"
#include "CatalogueTexts.h"
#include "CoverArt.h"
#include "platform/plist/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

enum class Write
{
    // Through a temporary file renamed over the old one once it is on the disk: a reader sees the old file or
    // the new one, whatever happens meanwhile.
    Safely,
    // In place, without waiting for the disk: for the covers, hundreds of them, whose one sync each took most
    // of the command's time. A cover cut short by a crash differs from the one made next time and is
    // rewritten then; the catalogue that names the covers is written after them.
    InPlace,
};

// Writes the bytes unless the file already holds them, so that a second run leaves the files as they were.
bool writeIfChanged(const QString &path, const QByteArray &bytes, Write how, QString *error)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
        return true;
    existing.close();
    if (how == Write::InPlace) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return false;
        }
        return true;
    }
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
            chapters.append(
                QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("start"), chapter.start}});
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

// What reading one book folder gave: the book, its two covers encoded, and the lines about the files left
// out, reported in the book's turn so that the report keeps folder order.
struct ReadBook
{
    std::optional<ScannedBook> book;
    QByteArray smallCover; // PNG
    QByteArray largeCover; // JPEG
    QList<std::pair<QString, QString>> skipped;
};

// Reads a book folder's files and makes its covers. Runs on a pool thread: the books are read side by side,
// as reading headers, drawing and encoding covers keep a processor busy more than they wait for the disk.
ReadBook readBook(const BookFolder &bookFolder)
{
    ReadBook read;
    const auto collect = [&read](const QString &path, const QString &reason) {
        read.skipped.append({path, reason});
    };
    const QDir folder(bookFolder.path);
    read.book = BookScanner::scan(folder, collect, bookFolder.authorFolder);
    if (!read.book)
        return read;
    const CoverArt::Cover cover = CoverArt::choose(folder, read.book->firstPicture, collect);
    const auto side = [&](int pixels) {
        return cover.source == CoverArt::Source::Drawn
                   ? CoverArt::drawn(read.book->name, read.book->author, pixels)
                   : CoverArt::fitted(cover.image, pixels);
    };
    read.smallCover = CoverArt::png(side(CoverArt::smallSide));
    read.largeCover = CoverArt::jpeg(side(CoverArt::largeSide));
    read.book->firstPicture.clear();
    return read;
}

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
            if (!name.startsWith(QLatin1Char('.')) &&
                QFileInfo(dir.filePath(name)).canonicalFilePath() != outputPath)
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

    std::vector<ReadBook> reads(size_t(bookFolders.size()));
    {
        QThreadPool pool;
        for (qsizetype i = 0; i < bookFolders.size(); ++i) {
            if (bookFolders.at(i).leftOut.isEmpty())
                pool.start([&, i] { reads[size_t(i)] = readBook(bookFolders.at(i)); });
        }
        pool.waitForDone();
    }

    QSet<QString> takenFolders;
    QMap<QString, QByteArray> covers; // file name -> image file
    for (qsizetype b = 0; b < bookFolders.size(); ++b) {
        const BookFolder &bookFolder = bookFolders.at(b);
        const QString &path = bookFolder.path;
        if (!bookFolder.leftOut.isEmpty()) {
            report(path, bookFolder.leftOut);
            continue;
        }
        ReadBook &read = reads[size_t(b)];
        for (const auto &[file, reason] : std::as_const(read.skipped))
            report(file, reason);
        const std::optional<ScannedBook> &book = read.book;
        if (!book) {
            report(path, QStringLiteral("no audio file it can read, left out"));
            continue;
        }
        const QString folderdown = CatalogueTexts::folderdownFor(bookFolder.pieces.last(), takenFolders);
        const QString smallName = QStringLiteral("cover_small_%1.png").arg(folderdown);
        const QString largeName = QStringLiteral("cover_large_%1.jpg").arg(folderdown);
        covers.insert(smallName, std::exchange(read.smallCover, {}));
        covers.insert(largeName, std::exchange(read.largeCover, {}));

        QVariantMap elements;
        qint64 totalBytes = 0;
        for (qsizetype i = 0; i < book->tracks.size(); ++i) {
            const ScannedTrack &track = book->tracks.at(i);
            elements.insert(QStringLiteral("song%1").arg(i),
                            songRecord(track, options.baseUrl, bookFolder.pieces));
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
    for (auto it = covers.cbegin(); it != covers.cend(); ++it) {
        if (!writeIfChanged(output.filePath(it.key()), it.value(), Write::InPlace, &result.error))
            return result;
    }
    const auto format = options.binary ? PropertyList::Format::Binary : PropertyList::Format::Xml;
    QString error;
    const std::optional<QByteArray> document = PropertyList::toData(result.catalogue, format, &error);
    if (!document) {
        result.error = error;
        return result;
    }
    writeIfChanged(output.filePath(catalogueFileName()), *document, Write::Safely, &result.error);
    return result;
}
