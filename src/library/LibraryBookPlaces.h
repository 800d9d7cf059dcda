#pragma once

#include "catalogue/AudiobookInfo.h"
#include "player/BookmarkStore.h"
#include "player/ChapterList.h"

#include <QObject>
#include <QPointer>
#include <functional>

class LibsDetail;
class PlaceListPanel;
class QPushButton;
class QWidget;

// The places of a library book beside its track list: the chapters of a one-file book (as its file marks
// them, or as the catalogue lists them) and the bookmarks of all its files, each in a list laid over the
// screen. Choosing one plays its file from there with the library file player.
class LibraryBookPlaces : public QObject
{
    Q_OBJECT
public:
    // play opens the library file player on the track record at row, starting at seconds.
    LibraryBookPlaces(QWidget *view, std::function<void(int row, double seconds)> play, QObject *parent = nullptr);

    // The book and its track records, after each fetch.
    void setBook(const AudiobookInfo &book, const QList<LibsDetail *> &tracks);

    QPushButton *chaptersButton() const;
    QPushButton *bookmarksButton() const;
    PlaceListPanel *chapterList() const;
    PlaceListPanel *bookmarkList() const;
    const ChapterList &chapters() const { return m_chapters; }

    void showChapterList();
    void showBookmarkList();

private:
    void fillBookmarkList();
    QStringList paths() const;

    QPointer<QWidget> m_view;
    std::function<void(int, double)> m_play;
    QPointer<QPushButton> m_chaptersButton;
    QPointer<QPushButton> m_bookmarksButton;
    QPointer<PlaceListPanel> m_chapterList;
    QPointer<PlaceListPanel> m_bookmarkList;
    QList<QPointer<LibsDetail>> m_tracks;
    ChapterList m_chapters;
    QList<BookmarkStore::Bookmark> m_shown;
};
