/*
 * Builds a catalogue row from its generated layout and hands out its widgets for the list to fill.
 * Since a cell is reused for other books, its state setters can be called again and again: each
 * sets the whole of its state, not a change from the last.
 */
#include "OnlineTableViewCell.h"

#include "platform/kit/Images.h"
#include "app/NoResultsRow.h"
#include "ui_OnlineTableViewCell.h"

#include <QGraphicsOpacityEffect>

const QString OnlineTableViewCell::reuseIdentifier = QStringLiteral("OnlineTableViewCell");

OnlineTableViewCell::OnlineTableViewCell(QWidget *parent)
    : TableViewCell(reuseIdentifier, parent), ui(std::make_unique<Ui::OnlineTableViewCell>())
{
    ui->setupUi(contentView());
    setSelectionStyle(SelectionStyle::Gray);
    resize(768, rowHeight);
    // Taken straight after setupUi, before anything moves the buttons, as the base for
    // layoutForLandscape.
    m_playAllPortrait = ui->playAll->pos();
    m_downloadAllPortrait = ui->downloadAll->pos();
    ui->playAll->setIcon(Images::iconNamed(QStringLiteral("play_button_small.png")));
    // Gives the download button its first icon and its opacity effect.
    setAlreadyDownloaded(false);
}

// Defined here because the header only forward-declares the Ui type, which must be complete to be
// deleted.
OnlineTableViewCell::~OnlineTableViewCell() = default;

QLabel *OnlineTableViewCell::cover_small() const
{
    return ui->cover_small;
}
QLabel *OnlineTableViewCell::titleAudio() const
{
    return ui->titleAudio;
}
QLabel *OnlineTableViewCell::author() const
{
    return ui->author;
}
QLabel *OnlineTableViewCell::numberTracks() const
{
    return ui->numberTracks;
}
QLabel *OnlineTableViewCell::size() const
{
    return ui->size;
}
QPushButton *OnlineTableViewCell::playAll() const
{
    return ui->playAll;
}
QPushButton *OnlineTableViewCell::downloadAll() const
{
    return ui->downloadAll;
}

// The same label is returned each time; one hidden by hideNoResults stays hidden until the caller
// shows it.
QLabel *OnlineTableViewCell::noResultsLabel()
{
    if (!m_noResults)
        m_noResults = NoResultsRow::makeLabel(contentView());
    return m_noResults;
}

void OnlineTableViewCell::hideNoResults()
{
    if (m_noResults)
        m_noResults->hide();
}

// Leaves the "No Results" label as it is.
void OnlineTableViewCell::setBookPartsVisible(bool visible)
{
    for (QWidget *part : {static_cast<QWidget *>(ui->cover_small), static_cast<QWidget *>(ui->titleAudio),
                          static_cast<QWidget *>(ui->author), static_cast<QWidget *>(ui->numberTracks),
                          static_cast<QWidget *>(ui->size), static_cast<QWidget *>(ui->playAll),
                          static_cast<QWidget *>(ui->downloadAll)})
        part->setVisible(visible);
}

// Offsets are added to the saved positions, not the current ones, so repeated calls do not drift
// and portrait restores the layout exactly.
void OnlineTableViewCell::layoutForLandscape(bool landscape)
{
    ui->downloadAll->move(m_downloadAllPortrait + QPoint(landscape ? 245 : 0, 0));
    ui->playAll->move(m_playAllPortrait + QPoint(landscape ? 250 : 0, 0));
}

void OnlineTableViewCell::setAlreadyDownloaded(bool downloaded)
{
    m_alreadyDownloaded = downloaded;
    ui->downloadAll->setIcon(Images::iconNamed(downloaded ? QStringLiteral("downloaded.png")
                                                          : QStringLiteral("download_button.png")));
    // The effect is kept and only its opacity changes, back to 1.0 when a reused cell shows a book
    // not downloaded.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(ui->downloadAll->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(ui->downloadAll);
        ui->downloadAll->setGraphicsEffect(effect);
    }
    effect->setOpacity(downloaded ? 0.7 : 1.0);
}
