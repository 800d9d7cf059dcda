/*
 * Offers a book's chapters and bookmarks through two buttons, each opening a list panel, and turns
 * a chosen row into a call of the play callback with a track row and a start in seconds. setBook()
 * supplies the tracks and chapters that the rest works from, so it has to run again when the track
 * records change. The panels report bare row numbers, which index m_chapters and m_shown.
 */
#include "LibraryBookPlaces.h"

#include "LibraryTracks.h"
#include "platform/audio/MediaProbe.h"
#include "player/ChapterControls.h"
#include "player/PlaceListPanel.h"
#include "store/LibsDetail.h"

#include <QPushButton>

namespace {
// Right of the play-all and add-all controls, clear of the header's labels in both orientations.
const QRect chaptersFrame(430, 186, 110, 36);
const QRect bookmarksFrame(550, 186, 110, 36);
const char *const buttonStyle =
    "QPushButton { border: 1px solid #b8b8b8; border-radius: 6px; background: #f4f4f4; color: #222;"
    " font-size: 14px; }";
} // namespace

LibraryBookPlaces::LibraryBookPlaces(QWidget *view, std::function<void(int, double)> play, QObject *parent)
    : QObject(parent), m_view(view), m_play(std::move(play))
{
    auto makeButton = [view](const QString &name, const QString &text, const QRect &frame) {
        // The button is a child of view, which may delete it before this object goes; the QPointer
        // member then reads as null.
        auto *button = new QPushButton(text, view);
        button->setObjectName(name);
        button->setAccessibleName(text);
        button->setStyleSheet(QString::fromLatin1(buttonStyle));
        button->setGeometry(frame);
        return button;
    };
    m_chaptersButton = makeButton(QStringLiteral("chaptersButton"), QStringLiteral("Chapters"), chaptersFrame);
    m_bookmarksButton = makeButton(QStringLiteral("bookmarksButton"), QStringLiteral("Bookmarks"), bookmarksFrame);
    // Stays hidden until setBook() finds chapters, while the Bookmarks button is left visible.
    m_chaptersButton->hide();
    m_chapterList = new PlaceListPanel(QStringLiteral("Chapters"), view);
    m_chapterList->setObjectName(QStringLiteral("chapterList"));
    m_bookmarkList = new PlaceListPanel(QStringLiteral("Bookmarks"), view);
    m_bookmarkList->setObjectName(QStringLiteral("bookmarkList"));
    m_bookmarkList->setEmptyText(QStringLiteral("No Bookmarks"));
    connect(m_chaptersButton, &QPushButton::clicked, this, &LibraryBookPlaces::showChapterList);
    connect(m_bookmarksButton, &QPushButton::clicked, this, &LibraryBookPlaces::showBookmarkList);
    connect(m_chapterList, &PlaceListPanel::chosen, this, [this](int row) {
        m_chapterList->hide();
        // Chapters are only ever filled for a book with a single track, so the track row is 0.
        if (row >= 0 && row < m_chapters.count() && m_play)
            m_play(0, m_chapters.at(row).start);
    });
    connect(m_bookmarkList, &PlaceListPanel::chosen, this, [this](int row) {
        if (row < 0 || row >= m_shown.size())
            return;
        const BookmarkStore::Bookmark mark = m_shown.at(row);
        m_bookmarkList->hide();
        // paths() has one entry per track, so the index of the bookmark's file is also its track
        // row. A file that is not among the tracks gives -1 and nothing plays.
        const int track = int(paths().indexOf(mark.url));
        if (track >= 0 && m_play)
            m_play(track, mark.position);
    });
    connect(m_bookmarkList, &PlaceListPanel::deleteRequested, this, [this](int row) {
        // The rows are not touched here; a visible list is refilled by the handler of the store's
        // changed signal below.
        if (row >= 0 && row < m_shown.size())
            BookmarkStore::shared().remove(m_shown.at(row).id);
    });
    connect(&BookmarkStore::shared(), &BookmarkStore::changed, this, [this] {
        if (m_bookmarkList && m_bookmarkList->isVisible())
            fillBookmarkList();
    });
}

QPushButton *LibraryBookPlaces::chaptersButton() const
{
    return m_chaptersButton;
}

QPushButton *LibraryBookPlaces::bookmarksButton() const
{
    return m_bookmarksButton;
}

PlaceListPanel *LibraryBookPlaces::chapterList() const
{
    return m_chapterList;
}

PlaceListPanel *LibraryBookPlaces::bookmarkList() const
{
    return m_bookmarkList;
}

void LibraryBookPlaces::setBook(const AudiobookInfo &book, const QList<LibsDetail *> &tracks)
{
    m_tracks.clear();
    // Kept as QPointers, so a record deleted before the next setBook() reads as null and does not
    // dangle.
    for (LibsDetail *track : tracks)
        m_tracks.append(track);
    m_chapters = ChapterList();
    // A book of one long file is navigated by its chapters; a book of many files by its tracks.
    if (tracks.size() == 1 && tracks.constFirst()) {
        const LibsDetail *only = tracks.constFirst();
        // Chapters marked in the file itself win. The catalogue's list, found by file name, is
        // used when the file cannot be read or marks none.
        if (const auto info = MediaProbe::read(only->pathfile()))
            m_chapters = ChapterList::fromMedia(info->chapters);
        if (m_chapters.isEmpty())
            m_chapters = ChapterList::fromCatalogue(
                LibraryTracks::trackWithFileName(book, only->namefile()).value(QStringLiteral("chapters")));
    }
    m_chaptersButton->setVisible(!m_chapters.isEmpty());
    if (m_chapters.isEmpty())
        m_chapterList->hide();
}

QStringList LibraryBookPlaces::paths() const
{
    QStringList list;
    // A deleted track keeps its place as an empty string, so positions still match track rows:
    // with the second of three gone, the third is still at index 2.
    for (const QPointer<LibsDetail> &track : m_tracks)
        list << (track ? track->pathfile() : QString());
    return list;
}

void LibraryBookPlaces::showChapterList()
{
    QStringList rows;
    for (const ChapterList::Chapter &chapter : m_chapters.chapters())
        rows << ChapterControls::chapterRowText(chapter.start, chapter.title);
    m_chapterList->setRows(rows);
    m_chapterList->showBelow(0);
}

void LibraryBookPlaces::fillBookmarkList()
{
    // m_shown must keep the order of the rows built from it, since a chosen or deleted row is
    // looked up there.
    m_shown = BookmarkStore::shared().bookmarksFor(paths());
    QStringList rows;
    for (const BookmarkStore::Bookmark &mark : m_shown)
        rows << BookmarkStore::label(mark);
    m_bookmarkList->setRows(rows, -1, true);
}

void LibraryBookPlaces::showBookmarkList()
{
    // Always refilled before showing, because changes in the store are ignored while the list is
    // hidden.
    fillBookmarkList();
    m_bookmarkList->showBelow(0);
}
