/*
 * Adds chapter and bookmark controls to a player screen: a strip of buttons, marks on the slider
 * and two list panels. The playback core's signals drive the display: new chapters refresh
 * everything through updateChapters, a chapter change refreshes the title and the track buttons,
 * and a new duration refreshes the marks. The core may be owned by another screen, so the handlers
 * that steer playback first check held(). Bookmarks come from the store into m_shownBookmarks, and
 * the row numbers the bookmark panel sends back are indexes into that copy.
 */
#include "ChapterControls.h"

#include "ChapterMarks.h"
#include "ListsongTableViewCell.h"
#include "PlaceListPanel.h"
#include "PlaybackCore.h"
#include "PlayerDisplayRules.h"
#include "platform/kit/AlertView.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {
constexpr int stripHeight = 30;
const char *const buttonStyle =
    "QPushButton { border: 1px solid #b8b8b8; border-radius: 6px; background: #f4f4f4; color: #222;"
    " font-size: 13px; padding: 2px 8px; } QPushButton:disabled { color: #999; }";

// The layout that holds widget, searched from root down.
QBoxLayout *layoutHolding(QLayout *root, QWidget *widget, int *index)
{
    if (!root)
        return nullptr;
    // QLayout::indexOf finds only a layout's direct items, so nested layouts are searched by the
    // recursion below. index is written only on success.
    if (auto *box = qobject_cast<QBoxLayout *>(root); box && box->indexOf(widget) >= 0) {
        *index = box->indexOf(widget);
        return box;
    }
    // itemAt(i)->layout() is null for widgets and spacers; the null test at the top ends the
    // search there.
    for (int i = 0; i < root->count(); ++i)
        if (QBoxLayout *found = layoutHolding(root->itemAt(i)->layout(), widget, index))
            return found;
    return nullptr;
}
} // namespace

ChapterControls::ChapterControls(PlaybackCore &core, const Anchors &anchors, QObject *parent)
    : QObject(parent), m_core(core), m_anchors(anchors)
{
    QWidget *view = anchors.view;
    // The strip must exist before the first makeButton call, which uses it as the button's parent.
    m_strip = new QWidget(view);
    m_strip->setObjectName(QStringLiteral("chapterStrip"));
    m_strip->setFixedHeight(stripHeight);
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    m_previous = makeButton(QStringLiteral("previousChapterButton"), QStringLiteral("‹"),
                            QStringLiteral("Previous Chapter"));
    m_title = new QLabel(m_strip);
    m_title->setObjectName(QStringLiteral("chapterTitleLabel"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setMinimumWidth(40);
    // With an ignored width hint a long chapter title cannot widen the strip; the label takes the
    // space the buttons leave, through its stretch of 1, but not less than 40 pixels.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_next = makeButton(QStringLiteral("nextChapterButton"), QStringLiteral("›"), QStringLiteral("Next Chapter"));
    m_chaptersButton = makeButton(QStringLiteral("chaptersButton"), QStringLiteral("Chapters"),
                                  QStringLiteral("Chapters"));
    m_addBookmark = makeButton(QStringLiteral("addBookmarkButton"), QStringLiteral("Bookmark"),
                               QStringLiteral("Add Bookmark"));
    m_bookmarksButton = makeButton(QStringLiteral("bookmarksButton"), QStringLiteral("Bookmarks"),
                                   QStringLiteral("Bookmarks"));
    row->addWidget(m_chaptersButton);
    row->addWidget(m_previous);
    row->addWidget(m_title, 1);
    row->addWidget(m_next);
    row->addWidget(m_addBookmark);
    row->addWidget(m_bookmarksButton);

    // Right under the navigation bar, where the track's title is.
    int index = -1;
    if (QBoxLayout *box = layoutHolding(view ? view->layout() : nullptr, anchors.navigationBar, &index))
        box->insertWidget(index + 1, m_strip);

    // Without a slider m_marks is not created, and updateMarks returns early.
    if (anchors.slider)
        m_marks = new ChapterMarks(anchors.slider);

    m_chapterList = new PlaceListPanel(QStringLiteral("Chapters"), view);
    m_chapterList->setObjectName(QStringLiteral("chapterList"));
    m_bookmarkList = new PlaceListPanel(QStringLiteral("Bookmarks"), view);
    m_bookmarkList->setObjectName(QStringLiteral("bookmarkList"));
    m_bookmarkList->setEmptyText(QStringLiteral("No Bookmarks"));

    connect(m_previous, &QPushButton::clicked, this, [this] {
        if (held())
            m_core.previous();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (held())
            m_core.next();
    });
    connect(m_chaptersButton, &QPushButton::clicked, this, &ChapterControls::showChapterList);
    connect(m_addBookmark, &QPushButton::clicked, this, &ChapterControls::askForBookmark);
    connect(m_bookmarksButton, &QPushButton::clicked, this, &ChapterControls::showBookmarkList);
    connect(m_chapterList, &PlaceListPanel::chosen, this, [this](int row) {
        // Hidden before the seek, because updateChapterTitle refills a chapter list that is still
        // visible when the chapter changes.
        m_chapterList->hide();
        if (held())
            m_core.seekToChapter(row);
    });
    connect(m_bookmarkList, &PlaceListPanel::chosen, this, [this](int row) {
        if (row < 0 || row >= m_shownBookmarks.size())
            return;
        // Copied rather than referenced, so the bookmark stays valid even if the list is refilled
        // during the jump.
        const BookmarkStore::Bookmark mark = m_shownBookmarks.at(row);
        m_bookmarkList->hide();
        jumpTo(mark);
    });
    // The panel's rows are not touched here: remove makes the store emit changed, and the
    // connection below refills the visible list.
    connect(m_bookmarkList, &PlaceListPanel::deleteRequested, this, [this](int row) {
        if (row >= 0 && row < m_shownBookmarks.size())
            BookmarkStore::shared().remove(m_shownBookmarks.at(row).id);
    });
    connect(&BookmarkStore::shared(), &BookmarkStore::changed, this, [this] {
        // A hidden list can stay stale, since showBookmarkList refills it before showing it.
        if (m_bookmarkList && m_bookmarkList->isVisible())
            fillBookmarkList();
    });

    connect(&m_core, &PlaybackCore::chaptersChanged, this, &ChapterControls::updateChapters);
    connect(&m_core, &PlaybackCore::chaptersChanged, this, &ChapterControls::chapterRowsChanged);
    // The row marked as current moves with the chapter, so a screen that lists chapters as its own
    // rows has to redraw them.
    connect(&m_core, &PlaybackCore::chapterChanged, this, [this] {
        if (listsChapters())
            emit chapterRowsChanged();
    });
    // Marks are fractions of the length, so they have to be worked out again when the length
    // becomes known or changes.
    connect(&m_core, &PlaybackCore::durationChanged, this, &ChapterControls::updateMarks);
    connect(&m_core, &PlaybackCore::chapterChanged, this, &ChapterControls::updateChapterTitle);
    connect(&m_core, &PlaybackCore::chapterChanged, this, &ChapterControls::updateTrackButtons);
    // The core may already have chapters loaded when the screen is built, with no further signal
    // to announce them.
    updateChapters();
}

ChapterControls::~ChapterControls()
{
    // deleteLater rather than delete, so the sheet survives until control returns to the event
    // loop should this run from one of its own signals.
    if (m_sheet)
        m_sheet->deleteLater();
}

QWidget *ChapterControls::strip() const
{
    return m_strip;
}

QLabel *ChapterControls::chapterTitleLabel() const
{
    return m_title;
}

QPushButton *ChapterControls::previousChapterButton() const
{
    return m_previous;
}

QPushButton *ChapterControls::nextChapterButton() const
{
    return m_next;
}

QPushButton *ChapterControls::chaptersButton() const
{
    return m_chaptersButton;
}

QPushButton *ChapterControls::addBookmarkButton() const
{
    return m_addBookmark;
}

QPushButton *ChapterControls::bookmarksButton() const
{
    return m_bookmarksButton;
}

PlaceListPanel *ChapterControls::chapterList() const
{
    return m_chapterList;
}

PlaceListPanel *ChapterControls::bookmarkList() const
{
    return m_bookmarkList;
}

ChapterMarks *ChapterControls::marks() const
{
    return m_marks;
}

AlertView *ChapterControls::bookmarkSheet() const
{
    return m_sheet;
}

QPushButton *ChapterControls::makeButton(const QString &name, const QString &text, const QString &tip)
{
    auto *button = new QPushButton(text, m_strip);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setStyleSheet(QString::fromLatin1(buttonStyle));
    button->setFixedHeight(stripHeight - 4);
    return button;
}

QString ChapterControls::chapterRowText(double start, const QString &title)
{
    return PlayerDisplayRules::timeText(start) + QStringLiteral("  ") + title;
}

void ChapterControls::updateChapters()
{
    const bool has = !m_core.chapters().isEmpty();
    // A stream's chapters arrive once it has connected.
    if (has && !m_showChaptersOf.isEmpty() && m_showChaptersOf == m_core.track().url && !listsChapters()) {
        // Cleared first, so that one request opens the list once and later chapter updates do not
        // open it again.
        m_showChaptersOf.clear();
        // Opens only after the current signal has been handled, with the title and buttons below
        // already updated. The timer is bound to this object and does not fire once it is gone.
        QTimer::singleShot(0, this, &ChapterControls::showChapterList);
    }
    // Screens with track buttons step through the chapters with them.
    const bool ownSteps = !m_anchors.nextButton;
    m_previous->setVisible(has && ownSteps);
    m_next->setVisible(has && ownSteps);
    m_chaptersButton->setVisible(has);
    // A list left open would still offer the chapters of the track before.
    if (!has && m_chapterList)
        m_chapterList->hide();
    updateChapterTitle();
    updateMarks();
    updateTrackButtons();
}

// True when the screen's own table should show chapters in place of tracks: it holds the core, the
// track has chapters and the screen has exactly one track. With two files, or without a trackUrls
// callback, it is false and chapters appear in the panel instead.
bool ChapterControls::listsChapters() const
{
    return held() && !m_core.chapters().isEmpty() && m_anchors.trackUrls && m_anchors.trackUrls().size() == 1;
}

int ChapterControls::chapterRowCount() const
{
    return listsChapters() ? m_core.chapters().count() : 0;
}

// Puts one chapter into a cell made for songs: the number counts from 1, the start time goes where
// a song's size would be, and the time label is hidden. Rows other than the current chapter's get
// an invalid QColor in place of the highlight.
void ChapterControls::fillChapterRow(ListsongTableViewCell *cell, int row, const QColor &current) const
{
    if (!cell || row < 0 || row >= m_core.chapters().count())
        return;
    const ChapterList::Chapter &chapter = m_core.chapters().at(row);
    cell->sttFile()->setText(QString::number(row + 1));
    cell->nameFile()->setText(chapter.title);
    cell->sizeFile()->setText(PlayerDisplayRules::timeText(chapter.start));
    cell->timeFile()->hide();
    cell->setBackgroundViewColour(row == m_core.chapterIndex() ? current : QColor());
}

void ChapterControls::chooseChapterRow(int row)
{
    if (held())
        m_core.seekToChapter(row);
}

// Asks for the chapter list of the track just opened. If its chapters are known and the table does
// not list them, the panel opens at once; otherwise the url is remembered and updateChapters opens
// the panel when chapters arrive, provided the same track is still loaded. A track opened by a
// bookmark jump does not ask.
void ChapterControls::showChaptersOfOpenedTrack()
{
    if (m_jumping || !held())
        return;
    m_showChaptersOf = m_core.track().url;
    if (!m_core.chapters().isEmpty() && !listsChapters()) {
        m_showChaptersOf.clear();
        showChapterList();
    }
}

void ChapterControls::updateChapterTitle()
{
    m_title->setText(m_core.chapterTitle());
    m_title->setAccessibleName(m_core.chapterTitle().isEmpty() ? QString()
                                                               : QStringLiteral("Chapter: %1").arg(m_core.chapterTitle()));
    // On a visible list this only replaces the rows and the current one; showChapterList does not
    // place it again.
    if (m_chapterList && m_chapterList->isVisible())
        showChapterList();
    const ChapterList &chapters = m_core.chapters();
    const int index = m_core.chapterIndex();
    if (!chapters.isEmpty() && m_anchors.nextButton == nullptr) {
        // With 5 chapters and index 4, 5 < 5 is false and the button goes off, unless the duration
        // is unknown. Previous stays enabled even in the first chapter.
        m_next->setEnabled(index + 1 < chapters.count() || m_core.duration() <= 0);
        m_previous->setEnabled(true);
    }
}

void ChapterControls::updateMarks()
{
    if (!m_marks)
        return;
    QList<double> marks;
    const double length = m_core.duration();
    if (length > 0) {
        // The first chapter starts where the slider does: no mark there.
        for (const ChapterList::Chapter &chapter : m_core.chapters().chapters())
            if (chapter.start > 0 && chapter.start < length)
                marks.append(chapter.start / length);
    }
    // For a length of 600 and chapters at 0, 150 and 600, only 0.25 is passed on. With an unknown
    // length the list is empty, which clears marks left from the track before.
    m_marks->setMarks(marks);
}

void ChapterControls::updateTrackButtons()
{
    // Without chapters the track buttons are left as the screen's own rule set them.
    if (!m_anchors.nextButton || !m_anchors.previousButton || m_core.chapters().isEmpty())
        return;
    // After the screen's own edge rule, which runs once the track has changed.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the track may have lost its chapters between the signal and the
        // timer.
        if (!m_anchors.nextButton || !m_anchors.previousButton || m_core.chapters().isEmpty())
            return;
        const int index = m_core.chapterIndex();
        const int count = m_core.chapters().count();
        // In the last of 3 chapters (index 2) the button stays lit only if the screen reports a
        // next track; a callback that is not set counts as none.
        const bool forward = index + 1 < count || (m_anchors.hasNextTrack && m_anchors.hasNextTrack());
        const bool back = index > 0 || (m_anchors.hasPreviousTrack && m_anchors.hasPreviousTrack());
        if (forward)
            PlayerDisplayRules::restore(m_anchors.nextButton);
        else
            PlayerDisplayRules::dim(m_anchors.nextButton);
        if (back)
            PlayerDisplayRules::restore(m_anchors.previousButton);
        else
            PlayerDisplayRules::dim(m_anchors.previousButton);
    });
}

// The area a list panel covers, in the view's coordinates: full width, from just below the strip
// to the bottom of the screen's list, or of the view when there is no list area.
QRect ChapterControls::listFrame() const
{
    QWidget *view = m_anchors.view;
    // QRect::bottom() is the last row inside, so 1 is added: a strip at y 44, 30 high, has bottom
    // 73 and top becomes 74.
    const int top = m_strip->geometry().bottom() + 1;
    if (QWidget *area = m_anchors.listArea; area && view) {
        const QRect frame(area->mapTo(view, QPoint(0, 0)), area->size());
        // A list area at y 200, 300 high, has bottom 499; with top 74 the height is 499 + 1 - 74 =
        // 426.
        return QRect(0, top, view->width(), frame.bottom() + 1 - top);
    }
    return view ? QRect(0, top, view->width(), view->height() - top) : QRect();
}

bool ChapterControls::held() const
{
    // The first test matters when nobody owns the core: a null owner would otherwise equal a null
    // screen.
    return m_core.owner() && m_core.owner() == m_anchors.screen;
}

// False when another screen holds the core or nextChapter() made no step, so the caller can tell
// that the chapter did not change.
bool ChapterControls::stepForward()
{
    return held() && m_core.nextChapter();
}

bool ChapterControls::stepBack()
{
    return held() && m_core.previousChapter();
}

void ChapterControls::showChapterList()
{
    QStringList rows;
    for (const ChapterList::Chapter &chapter : m_core.chapters().chapters())
        rows << chapterRowText(chapter.start, chapter.title);
    m_chapterList->setRows(rows, m_core.chapterIndex());
    if (!m_chapterList->isVisible())
        m_chapterList->showOver(listFrame());
}

QStringList ChapterControls::bookUrls() const
{
    QStringList urls = m_anchors.trackUrls ? m_anchors.trackUrls() : QStringList();
    const QString current = m_core.track().url;
    // A playing track outside the screen's list is added last, so its bookmarks are shown too,
    // after those of the listed tracks.
    if (!current.isEmpty() && !urls.contains(current))
        urls.append(current);
    return urls;
}

void ChapterControls::fillBookmarkList()
{
    // Row numbers from the panel index this list, so it and the panel's rows must be filled
    // together and in the same order.
    m_shownBookmarks = BookmarkStore::shared().bookmarksFor(bookUrls());
    QStringList rows;
    for (const BookmarkStore::Bookmark &mark : m_shownBookmarks)
        rows << BookmarkStore::label(mark);
    m_bookmarkList->setRows(rows, -1, true);
}

void ChapterControls::showBookmarkList()
{
    fillBookmarkList();
    m_bookmarkList->showOver(listFrame());
}

BookmarkStore::Bookmark ChapterControls::addBookmark(const QString &note)
{
    const PlaybackCore::Track track = m_core.track();
    return BookmarkStore::shared().add(track.url, track.title, m_core.chapterTitle(), m_core.position(), note);
}

void ChapterControls::askForBookmark()
{
    if (!held() || m_core.track().url.isEmpty() || m_sheet)
        return;
    // The place is taken when the button is pressed, not when the note has been typed.
    const PlaybackCore::Track track = m_core.track();
    const QString chapter = m_core.chapterTitle();
    const double position = m_core.position();
    const QString where = PlayerDisplayRules::timeText(position) + QStringLiteral(" · ") +
                          (chapter.isEmpty() ? track.title : chapter);
    m_sheet = new AlertView(QStringLiteral("Add Bookmark"), where, nullptr, QStringLiteral("Cancel"),
                            {QStringLiteral("Add")});
    m_sheet->setAlertViewStyle(AlertView::Style::PlainTextInput);
    if (QLineEdit *field = m_sheet->textFieldAtIndex(0))
        field->setPlaceholderText(QStringLiteral("Note (optional)"));
    AlertView *sheet = m_sheet;
    // Captures copies of the track, chapter and position, since playback goes on while the note is
    // typed. Index 1 is the Add button; Cancel saves nothing.
    connect(sheet, &AlertView::clickedButtonAtIndex, this, [sheet, track, chapter, position](int index) {
        if (index != 1)
            return;
        const QLineEdit *field = sheet->textFieldAtIndex(0);
        BookmarkStore::shared().add(track.url, track.title, chapter, position, field ? field->text() : QString());
    });
    m_sheet->show();
}

// Goes to a bookmark in one of three ways: a loaded track of known length is just sought; the same
// track otherwise gets its start place and is played; another track gets its start place and is
// opened through the screen.
void ChapterControls::jumpTo(const BookmarkStore::Bookmark &bookmark)
{
    if (!held())
        return;
    if (bookmark.url == m_core.track().url && m_core.hasAudio() && m_core.duration() > 0) {
        m_core.seek(bookmark.position);
        return;
    }
    // Set before play or openTrack, so the place is already known when the track starts.
    m_core.startAt(bookmark.url, bookmark.position);
    if (bookmark.url == m_core.track().url) {
        // A stream that has gone idle: playing it again starts there.
        m_core.play();
        return;
    }
    if (m_anchors.openTrack) {
        // While this is set, showChaptersOfOpenedTrack returns at once, so a screen that calls it
        // from within openTrack does not get the chapter list over the place just chosen. A call
        // made after openTrack has returned is not covered.
        m_jumping = true;
        m_anchors.openTrack(bookmark.url);
        m_jumping = false;
    }
}
