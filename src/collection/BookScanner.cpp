/*
 * Turns a folder of audio files into a ScannedBook. scan() probes the folder's own files, then
 * those of its disc folders, sorts the tracks into play order and drops later files whose name is
 * taken. Only then does it derive the book's title, author, description and picture, so "first"
 * there means first in play order. holdsBook() is the cheaper test made beforehand: it goes by
 * file names alone, so scan() can still come back with nothing when no file can be read.
 */
#include "BookScanner.h"

#include "CatalogueTexts.h"
#include "platform/audio/MediaProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Side files larger than this are not descriptions or lyrics.
constexpr qint64 maxTextBytes = 1024 * 1024;

// Converts the digits a tag begins with: "3/12" gives 3, while an empty tag or "A1" gives nothing.
// At most nine digits are taken, which keeps the value within an int.
std::optional<int> leadingNumber(const QString &tag)
{
    qsizetype end = 0;
    while (end < tag.size() && tag.at(end).isDigit())
        ++end;
    bool ok = false;
    const int value = tag.left(qMin<qsizetype>(end, 9)).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The side file with the track's own name and one of the extensions, in their order of preference.
QString sideFile(const QDir &folder, const QStringList &entries, const QString &trackFile,
                 const QStringList &extensions)
{
    const QString base = QFileInfo(trackFile).completeBaseName();
    // The outer loop runs over the extensions, so with "01.txt" and "01.lrc" beside "01.mp3" the
    // one listed first wins. The base name must match exactly, the extension in any case.
    for (const QString &extension : extensions) {
        for (const QString &entry : entries) {
            const QFileInfo info(entry);
            if (info.completeBaseName() == base && info.suffix().compare(extension, Qt::CaseInsensitive) == 0)
                return folder.filePath(entry);
        }
    }
    return {};
}

// Names go before files: an "artist" tag in the last track beats an "album_artist" tag in the
// first.
QString firstTag(const QList<MediaFileInfo> &infos, const QStringList &names)
{
    for (const QString &name : names) {
        for (const MediaFileInfo &info : infos) {
            const QString value = info.tag(name);
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

} // namespace

bool BookScanner::isAudioFileName(const QString &fileName)
{
    static const QStringList extensions{"mp3", "m4a", "m4b", "mp4", "aac", "ogg", "oga", "opus", "flac",
                                        "wav", "aif", "aiff", "wma", "mka", "webm", "caf", "au"};
    // The suffix is lowered before the lookup, so entries added to the list must be lower case.
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

QString BookScanner::readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first maxTextBytes are read; the rest of a longer file is ignored.
    const QByteArray bytes = file.read(maxTextBytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Latin-1 has a character for every byte, so this second reading cannot fail.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // trimmed() does not count a byte order mark as white space, so one at the start is removed
    // here.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Pairs go first; replacing single "\r" before them would turn each "\r\n" into two line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.trimmed();
}

std::optional<int> BookScanner::discNumber(const QString &folderName)
{
    // The whole name must match, so "CD 1 bonus" is no disc folder. Leading zeros are passed over
    // ("Disc_007" gives 7, "CD0" still gives 0), and four digits at most always fit an int.
    static const QRegularExpression disc(QStringLiteral("^(?:cd|disc|disk|part)[ ._-]*0*(\\d{1,4})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = disc.match(folderName.trimmed());
    return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
}

bool BookScanner::holdsBook(const QDir &folder)
{
    const auto hasAudio = [](const QDir &dir) {
        const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
        return std::any_of(entries.cbegin(), entries.cend(), [](const QString &entry) {
            return !entry.startsWith(QLatin1Char('.')) && isAudioFileName(entry);
        });
    };
    if (hasAudio(folder))
        return true;
    // The search goes one level down only: a disc folder inside a disc folder is not looked into.
    const QStringList discs = discFolders(folder);
    return std::any_of(discs.cbegin(), discs.cend(),
                       [&](const QString &disc) { return hasAudio(QDir(folder.filePath(disc))); });
}

QStringList BookScanner::discFolders(const QDir &folder)
{
    QStringList discs;
    for (const QString &entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (discNumber(entry))
            discs.append(entry);
    }
    // Each name in the list has passed discNumber(), so dereferencing its result is valid here.
    // "CD1" and "Disc 01" share the number 1 and are put in natural name order.
    std::sort(discs.begin(), discs.end(), [](const QString &a, const QString &b) {
        const int x = *discNumber(a), y = *discNumber(b);
        return x != y ? x < y : CatalogueTexts::naturalLess(a, b);
    });
    return discs;
}

std::optional<ScannedBook> BookScanner::scan(const QDir &folder, const Report &skipped,
                                             const QString &authorFolder)
{
    // Keeps a track together with its probe result, so that tags and tracks stay paired through
    // the sorting and the removal of duplicates.
    struct Read
    {
        ScannedTrack track;
        MediaFileInfo info;
        int discOrder = 0; // 0 for the book folder's own files, then 1, 2, ... for its disc folders in order
    };
    QList<Read> reads;
    const auto readFolder = [&](const QDir &dir, const QString &discFolder, int discOrder) {
        const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
        for (const QString &entry : entries) {
            if (entry.startsWith(QLatin1Char('.')) || !isAudioFileName(entry))
                continue;
            const QString path = dir.filePath(entry);
            // Checked before the probe, so a file whose name cannot go into a URL is reported
            // without being opened.
            if (const QString reason = CatalogueTexts::unservableReason(entry); !reason.isEmpty()) {
                skipped(path, reason);
                continue;
            }
            QString error;
            std::optional<MediaFileInfo> info = MediaProbe::read(path, &error);
            if (!info) {
                skipped(path, error);
                continue;
            }
            Read read;
            read.discOrder = discOrder;
            read.track.fileName = entry;
            read.track.discFolder = discFolder;
            read.track.title = info->tag(QStringLiteral("title"));
            if (read.track.title.isEmpty())
                read.track.title = QFileInfo(entry).completeBaseName();
            read.track.seconds = info->duration;
            read.track.bytes = info->size;
            // A track without a disc tag counts as disc 0 and sorts before disc 1. The track
            // number stays optional instead, so that a missing one can be sorted after the
            // numbered ones.
            read.track.disc = leadingNumber(info->tag(QStringLiteral("disc"))).value_or(0);
            read.track.number = leadingNumber(info->tag(QStringLiteral("track")));
            read.track.chapters = info->chapters;
            const QString lyricsPath =
                sideFile(dir, entries, entry, {QStringLiteral("txt"), QStringLiteral("lrc")});
            if (!lyricsPath.isEmpty()) {
                const QString text = readText(lyricsPath);
                read.track.lyrics = lyricsPath.endsWith(QStringLiteral("lrc"), Qt::CaseInsensitive)
                                        ? CatalogueTexts::lyricsFromLrc(text)
                                        : text;
            }
            // The move comes last because the lines above still read from info.
            read.info = std::move(*info);
            reads.append(std::move(read));
        }
    };
    readFolder(folder, {}, 0);
    const QStringList discs = discFolders(folder);
    for (qsizetype i = 0; i < discs.size(); ++i) {
        const QString &disc = discs.at(i);
        if (const QString reason = CatalogueTexts::unservableReason(disc); !reason.isEmpty()) {
            skipped(folder.filePath(disc), reason);
            continue;
        }
        // The order is the position in the sorted list, not the number in the name: "CD 2" and "CD
        // 5" get 1 and 2. A folder skipped above leaves a gap, which does not disturb the sort.
        readFolder(QDir(folder.filePath(disc)), disc, int(i) + 1);
    }

    // Disc folder, then the disc tag, then track number (numbered tracks before the others), then natural
    // file-name order.
    std::sort(reads.begin(), reads.end(), [](const Read &x, const Read &y) {
        if (x.discOrder != y.discOrder)
            return x.discOrder < y.discOrder;
        const ScannedTrack &a = x.track, &b = y.track;
        if (a.disc != b.disc)
            return a.disc < b.disc;
        if (a.number.has_value() != b.number.has_value())
            return a.number.has_value();
        // Past the check above, both tracks have a number or neither has, so testing a's covers
        // b's too.
        if (a.number && *a.number != *b.number)
            return *a.number < *b.number;
        return CatalogueTexts::naturalLess(a.fileName, b.fileName);
    });
    // A book's downloaded tracks lie side by side under their file names, so two discs' files of one name
    // would overwrite each other there: the later one is left out.
    QHash<QString, QString> taken; // file name -> the file that has it
    // Needs the sorted list, so that the file played earlier keeps the name: of "CD 1/01.mp3" and
    // "CD 2/01.mp3" the second goes. The iterator is advanced only for a kept file, as erase()
    // already returns the next one.
    for (auto it = reads.begin(); it != reads.end();) {
        const QString relative = QDir(it->track.discFolder).filePath(it->track.fileName);
        const auto first = taken.constFind(it->track.fileName);
        if (first == taken.cend()) {
            taken.insert(it->track.fileName, relative);
            ++it;
            continue;
        }
        skipped(folder.filePath(relative),
                QStringLiteral("the same file name as %1 of this book, whose download it would overwrite; "
                               "rename one of them")
                    .arg(*first));
        it = reads.erase(it);
    }
    if (reads.isEmpty())
        return std::nullopt;

    ScannedBook book;
    book.folderName = folder.dirName();
    QList<MediaFileInfo> infos;
    infos.reserve(reads.size());
    // Copies the track but moves the probe result, leaving infos in play order for the lookups
    // below.
    for (Read &read : reads) {
        book.tracks.append(read.track);
        infos.append(std::move(read.info));
    }
    book.name = firstTag(infos, {QStringLiteral("album")});
    if (book.name.isEmpty())
        book.name = book.folderName;
    book.author = firstTag(infos, {QStringLiteral("artist"), QStringLiteral("album_artist")});
    if (book.author.isEmpty())
        book.author = authorFolder;
    for (const QString &entry : folder.entryList(QDir::Files, QDir::Name)) {
        if (entry.compare(QStringLiteral("description.txt"), Qt::CaseInsensitive) == 0) {
            book.description = readText(folder.filePath(entry));
            break;
        }
    }
    // Reached by a missing description file and by an empty or unreadable one alike.
    if (book.description.isEmpty())
        book.description = firstTag(infos, {QStringLiteral("comment")});
    // At least one track is left after the check for empty reads, so first() is valid.
    book.firstPicture = infos.first().picture;
    return book;
}
