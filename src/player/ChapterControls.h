#pragma once

#include "BookmarkStore.h"

#include <QObject>
#include <QPointer>
#include <functional>

class AlertView;
class ChapterMarks;
class ListsongTableViewCell;
class PlaceListPanel;
class PlaybackCore;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

// The chapters and bookmarks of a player screen, through the playback core: under the navigation bar a strip
// with the current chapter's title, previous and next chapter (for screens without track buttons), the
// chapter list, and the bookmark buttons; ticks on the seek slider at chapter starts. A screen with next and
// previous track buttons hands them over: inside a file with chapters they step by chapter, and by track at
// its ends. Without chapters the strip shows the bookmark buttons only and the track buttons are the
// screen's own.
class ChapterControls : public QObject
{
    Q_OBJECT
public:
    struct Anchors
    {
        // The screen: the controls act only while it holds the core.
        QObject *screen = nullptr;
        QWidget *view = nullptr;
        QWidget *navigationBar = nullptr;
        QSlider *slider = nullptr;
        // Where the lists show: over the cover or track list, leaving the play controls in reach.
        QWidget *listArea = nullptr;
        // The screen's track buttons, if it has them, with whether a track lies beyond each end.
        QPushButton *nextButton = nullptr;
        QPushButton *previousButton = nullptr;
        std::function<bool()> hasNextTrack;
        std::function<bool()> hasPreviousTrack;
        // The book's tracks, whose bookmarks the list shows (none: the track that plays).
        std::function<QStringList()> trackUrls;
        // Opens another track of the screen's list; false when the list has no track at url.
        std::function<bool(const QString &url)> openTrack;
    };

    ChapterControls(PlaybackCore &core, const Anchors &anchors, QObject *parent = nullptr);
    ~ChapterControls() override;

    QWidget *strip() const;
    QLabel *chapterTitleLabel() const;
    QPushButton *previousChapterButton() const;
    QPushButton *nextChapterButton() const;
    QPushButton *chaptersButton() const;
    QPushButton *addBookmarkButton() const;
    QPushButton *bookmarksButton() const;
    PlaceListPanel *chapterList() const;
    PlaceListPanel *bookmarkList() const;
    ChapterMarks *marks() const;
    // The note sheet of a bookmark being added, while it shows.
    AlertView *bookmarkSheet() const;

    // For the screen's next and previous: a chapter step, or false when the screen steps by track.
    bool stepForward();
    bool stepBack();
    // Saves a bookmark where the track is now.
    BookmarkStore::Bookmark addBookmark(const QString &note);
    void jumpTo(const BookmarkStore::Bookmark &bookmark);
    void showChapterList();
    void showBookmarkList();

    static QString chapterRowText(double start, const QString &title);

    // A screen's track list that stands for a one-file book with chapters lists the chapters instead.
    bool listsChapters() const;
    int chapterRowCount() const;
    // The chapter's number, title and start, the current one highlighted.
    void fillChapterRow(ListsongTableViewCell *cell, int row, const QColor &current) const;
    void chooseChapterRow(int row);
    // A track the listener opened from the list shows its chapter list once its chapters are known.
    void showChaptersOfOpenedTrack();

signals:
    // The rows of a track list that lists chapters changed.
    void chapterRowsChanged();

private:
    QPushButton *makeButton(const QString &name, const QString &text, const QString &tip);
    void updateChapters();
    void updateChapterTitle();
    void updateMarks();
    void updateTrackButtons();
    void fillBookmarkList();
    void askForBookmark();
    QStringList bookUrls() const;
    bool held() const;
    QRect listFrame() const;

    PlaybackCore &m_core;
    Anchors m_anchors;
    QPointer<QWidget> m_strip;
    QPointer<QLabel> m_title;
    QPointer<QPushButton> m_previous;
    QPointer<QPushButton> m_next;
    QPointer<QPushButton> m_chaptersButton;
    QPointer<QPushButton> m_addBookmark;
    QPointer<QPushButton> m_bookmarksButton;
    QPointer<PlaceListPanel> m_chapterList;
    QPointer<PlaceListPanel> m_bookmarkList;
    QPointer<ChapterMarks> m_marks;
    QPointer<AlertView> m_sheet;
    QList<BookmarkStore::Bookmark> m_shownBookmarks;
    QString m_showChaptersOf;
    bool m_jumping = false;
};
