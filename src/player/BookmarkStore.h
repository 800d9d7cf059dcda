#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The listener's bookmarks: places in tracks with the chapter's (or track's) title and an optional note,
// kept apart from the library store in "bookmarks.json" in the data folder, beside positions.ini, keyed like
// the resume positions by a local file's path or a stream's address. Main thread only.
class BookmarkStore : public QObject
{
    Q_OBJECT
public:
    struct Bookmark
    {
        QString id;
        QString url;
        QString trackTitle;
        QString chapterTitle;
        QString note;
        double position = 0;
        QDateTime created;
    };

    static BookmarkStore &shared();
    // For tests: forget what was read so the next use reads the data folder again.
    static void reset();

    QString filePath() const;
    // Written at once; the new bookmark.
    Bookmark add(const QString &url, const QString &trackTitle, const QString &chapterTitle, double position,
                 const QString &note);
    bool remove(const QString &id);
    // The bookmarks of the given tracks (a book's files, a list's songs), in the tracks' order and then by
    // place.
    QList<Bookmark> bookmarksFor(const QStringList &urls) const;
    QList<Bookmark> all() const { return m_bookmarks; }

    // "12:34 · Chapter 2 · note"
    static QString label(const Bookmark &bookmark);

signals:
    void changed();

private:
    BookmarkStore();
    void load();
    bool save() const;

    QString m_path;
    QList<Bookmark> m_bookmarks;
};
