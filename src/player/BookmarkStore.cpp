/*
 * Holds the listener's bookmarks in one in-memory list, in the order added, and mirrors it to a
 * JSON array on disk. The first shared() call builds the store, which reads the file once; queries
 * are then answered from the list alone. Adding or removing changes the list, rewrites the whole
 * file and then emits changed, so a listener that queries the store from its slot already finds
 * the new state.
 */
#include "BookmarkStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcBookmarks, "harkwell.player.bookmarks")

namespace {
std::unique_ptr<BookmarkStore> &instance()
{
    static std::unique_ptr<BookmarkStore> store;
    return store;
}

// Fractions are cut off and negative times count as 0: 3725.9 becomes 3725, shown as "62:05".
QString timeText(double seconds)
{
    // Minutes are not folded into hours, as on the players' time labels.
    const int whole = int(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

BookmarkStore &BookmarkStore::shared()
{
    // The constructor is private, so std::make_unique could not call it; hence reset with new.
    if (!instance())
        instance().reset(new BookmarkStore);
    return *instance();
}

// Destroys the store: references taken from shared() dangle and connections to its signal end, so
// users must fetch and connect again.
void BookmarkStore::reset()
{
    instance().reset();
}

BookmarkStore::BookmarkStore()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // QSaveFile does not create missing folders, so without this the first save would fail.
    QDir().mkpath(folder);
    m_path = folder + QStringLiteral("/bookmarks.json");
    load();
}

QString BookmarkStore::filePath() const
{
    return m_path;
}

void BookmarkStore::load()
{
    QFile file(m_path);
    // Before the first bookmark there is no file; the list then stays empty without a warning.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qCWarning(lcBookmarks).noquote() << "The bookmarks file" << m_path << "cannot be read:" << error.errorString();
        return;
    }
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        Bookmark mark;
        mark.id = object.value(QStringLiteral("id")).toString();
        mark.url = object.value(QStringLiteral("url")).toString();
        mark.trackTitle = object.value(QStringLiteral("track")).toString();
        mark.chapterTitle = object.value(QStringLiteral("chapter")).toString();
        mark.note = object.value(QStringLiteral("note")).toString();
        mark.position = object.value(QStringLiteral("position")).toDouble();
        mark.created = QDateTime::fromString(object.value(QStringLiteral("created")).toString(), Qt::ISODate);
        // remove finds a bookmark by id and bookmarksFor by url, so an entry lacking either is
        // dropped. An array element that is not an object reads as an empty one and is dropped
        // here too.
        if (!mark.id.isEmpty() && !mark.url.isEmpty())
            m_bookmarks.append(mark);
    }
}

bool BookmarkStore::save() const
{
    QJsonArray array;
    for (const Bookmark &mark : m_bookmarks) {
        array.append(QJsonObject{{QStringLiteral("id"), mark.id},
                                 {QStringLiteral("url"), mark.url},
                                 {QStringLiteral("track"), mark.trackTitle},
                                 {QStringLiteral("chapter"), mark.chapterTitle},
                                 {QStringLiteral("note"), mark.note},
                                 {QStringLiteral("position"), mark.position},
                                 {QStringLiteral("created"), mark.created.toString(Qt::ISODate)}});
    }
    // Whole or not at all: a crash while writing leaves the previous file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(array).toJson()) < 0 || !file.commit()) {
        qCWarning(lcBookmarks).noquote() << "The bookmarks cannot be written to" << m_path << file.errorString();
        return false;
    }
    return true;
}

BookmarkStore::Bookmark BookmarkStore::add(const QString &url, const QString &trackTitle,
                                           const QString &chapterTitle, double position, const QString &note)
{
    Bookmark mark;
    mark.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mark.url = url;
    mark.trackTitle = trackTitle;
    mark.chapterTitle = chapterTitle;
    mark.note = note.trimmed();
    mark.position = std::max(0.0, position);
    mark.created = QDateTime::currentDateTimeUtc();
    m_bookmarks.append(mark);
    save();
    emit changed();
    return mark;
}

bool BookmarkStore::remove(const QString &id)
{
    const auto removed = std::remove_if(m_bookmarks.begin(), m_bookmarks.end(),
                                        [&id](const Bookmark &mark) { return mark.id == id; });
    // No match means nothing changed, so the file is not rewritten and no signal goes out.
    if (removed == m_bookmarks.end())
        return false;
    m_bookmarks.erase(removed, m_bookmarks.end());
    save();
    // id may refer to a string that a listener replaces during this signal, as ChapterControls
    // does when it refills its list, so it must not be used after this line.
    emit changed();
    return true;
}

QList<BookmarkStore::Bookmark> BookmarkStore::bookmarksFor(const QStringList &urls) const
{
    QList<Bookmark> marks;
    for (const Bookmark &mark : m_bookmarks)
        if (urls.contains(mark.url))
            marks.append(mark);
    // With urls {a, b}, marks b at 10, a at 50 and a at 5 come out as a 5, a 50, b 10. Equal
    // places keep the order they were added in.
    std::stable_sort(marks.begin(), marks.end(), [&urls](const Bookmark &a, const Bookmark &b) {
        const qsizetype ia = urls.indexOf(a.url), ib = urls.indexOf(b.url);
        return ia != ib ? ia < ib : a.position < b.position;
    });
    return marks;
}

QString BookmarkStore::label(const Bookmark &bookmark)
{
    QString text = timeText(bookmark.position);
    // An empty title or note is left out together with its separator.
    const QString title = bookmark.chapterTitle.isEmpty() ? bookmark.trackTitle : bookmark.chapterTitle;
    if (!title.isEmpty())
        text += QStringLiteral(" · ") + title;
    if (!bookmark.note.isEmpty())
        text += QStringLiteral(" · ") + bookmark.note;
    return text;
}
