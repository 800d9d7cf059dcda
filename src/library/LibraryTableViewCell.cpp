/*
 * Fills one row of the library list and switches it between two looks: a record with its labels
 * and buttons, or a row of an empty search. A cell is reused for other rows, so showAsRecord or
 * showAsNoResults comes first for each new row; both set the m_noResultsRow flag, which
 * fadeButtonsForEditing reads to decide whether the buttons take taps. The no-results and heard
 * labels are made when first needed, and each button fades through an opacity effect attached to
 * it.
 */
#include "LibraryTableViewCell.h"

#include "platform/kit/Images.h"
#include "app/NoResultsRow.h"
#include "ui_LibraryTableViewCell.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace {

constexpr double minimumPointSize = 9.0;

// Buttons light up under the finger.
const char *glowStyle =
    "QPushButton { border: none; background: transparent; }"
    "QPushButton:pressed { border-radius: 11px; background: qradialgradient(cx:0.5, cy:0.5,"
    " radius:0.5, fx:0.5, fy:0.5, stop:0 rgba(255,255,255,230), stop:1 rgba(255,255,255,0)); }";

// Finds the widget's opacity effect or attaches a new one at full opacity, so repeated calls share
// one effect and a fade can carry on from the opacity the last one reached. The widget owns the
// effect.
QGraphicsOpacityEffect *opacityEffectOf(QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

} // namespace

const QString LibraryTableViewCell::reuseIdentifier = QStringLiteral("LibraryTableViewCell");

LibraryTableViewCell::LibraryTableViewCell(QWidget *parent)
    : TableViewCell(reuseIdentifier, parent), ui(std::make_unique<Ui::LibraryTableViewCell>())
{
    // The form is built inside the content view, so its parts are placed in that view's
    // coordinates; resizeEvent measures the same view.
    ui->setupUi(contentView());
    setAutoFillBackground(false);
    textLabel()->setStyleSheet(QStringLiteral("background: transparent;"));
    resize(768, rowHeight);
    ui->playFile->setIcon(Images::iconNamed(QStringLiteral("play_button_small.png")));
    ui->addToPlaylist->setIcon(Images::iconNamed(QStringLiteral("10-medical.png")));
    ui->playFile->setStyleSheet(QString::fromLatin1(glowStyle));
    ui->addToPlaylist->setStyleSheet(QString::fromLatin1(glowStyle));
}

// Defined here, where the generated form class is complete; unique_ptr could not delete it from
// the header, which only declares it.
LibraryTableViewCell::~LibraryTableViewCell() = default;

QLabel *LibraryTableViewCell::cover_small() const
{
    return ui->cover_small;
}
QLabel *LibraryTableViewCell::titleAudio() const
{
    return ui->titleAudio;
}
QLabel *LibraryTableViewCell::author() const
{
    return ui->author;
}
QLabel *LibraryTableViewCell::numberTracks() const
{
    return ui->numberTracks;
}
QLabel *LibraryTableViewCell::size() const
{
    return ui->size;
}
QPushButton *LibraryTableViewCell::addToPlaylist() const
{
    return ui->addToPlaylist;
}
QPushButton *LibraryTableViewCell::playFile() const
{
    return ui->playFile;
}

QLabel *LibraryTableViewCell::noResultsLabel()
{
    if (!m_noResults)
        m_noResults = NoResultsRow::makeLabel(contentView());
    return m_noResults;
}

void LibraryTableViewCell::setRecordPartsVisible(bool visible)
{
    for (QWidget *part : {static_cast<QWidget *>(ui->cover_small), static_cast<QWidget *>(ui->titleAudio),
                          static_cast<QWidget *>(ui->author), static_cast<QWidget *>(ui->numberTracks),
                          static_cast<QWidget *>(ui->size), static_cast<QWidget *>(ui->playFile),
                          static_cast<QWidget *>(ui->addToPlaylist)})
        part->setVisible(visible);
    ui->playFile->setEnabled(visible);
    ui->addToPlaylist->setEnabled(visible);
}

QLabel *LibraryTableViewCell::heard()
{
    if (!m_heard) {
        m_heard = new QLabel(contentView());
        m_heard->setObjectName(QStringLiteral("heard"));
        // Beside the size line, clear of every element of the row.
        m_heard->setGeometry(430, 82, 140, 18);
        m_heard->setStyleSheet(QStringLiteral("font-size: 13px; color: rgb(110,110,110); background: transparent;"));
        m_heard->hide();
    }
    return m_heard;
}

void LibraryTableViewCell::setHeardText(const QString &text)
{
    // A row with nothing to say does not create the label, but a label left from an earlier row
    // goes on to be cleared and hidden.
    if (text.isEmpty() && !m_heard)
        return;
    heard()->setText(text);
    heard()->setVisible(!text.isEmpty());
}

void LibraryTableViewCell::showAsNoResults(int row)
{
    // The heard label is not among the parts setRecordPartsVisible hides, so it is emptied here or
    // it would stay from the record shown before.
    setHeardText(QString());
    m_noResultsRow = true;
    setRecordPartsVisible(false);
    setSelectionStyle(SelectionStyle::None);
    NoResultsRow::show(noResultsLabel(), row);
}

void LibraryTableViewCell::showAsRecord()
{
    // Cleared before any call to fadeButtonsForEditing, which would otherwise keep the buttons of
    // this record disabled.
    m_noResultsRow = false;
    if (m_noResults)
        m_noResults->hide();
    setRecordPartsVisible(true);
}

void LibraryTableViewCell::fadeButtonsForEditing(bool editing, int durationMs)
{
    for (QWidget *button :
         {static_cast<QWidget *>(ui->addToPlaylist), static_cast<QWidget *>(ui->playFile)}) {
        // A dimmed button takes no taps; a "No Results" row keeps its buttons off either way.
        button->setEnabled(!editing && !m_noResultsRow);
        QGraphicsOpacityEffect *effect = opacityEffectOf(button);
        // The fades are children of the effect, so a fade from an earlier call is found here and
        // stopped; two at once would both write the opacity.
        const auto running = effect->findChildren<QPropertyAnimation *>();
        for (QPropertyAnimation *animation : running)
            animation->stop();
        if (!editing) {
            effect->setOpacity(1.0);
            continue;
        }
        auto *fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(durationMs);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        // Starting from the present opacity avoids a flash: a reused cell already at 0.3 stays at
        // 0.3 instead of jumping to 1.0 first.
        fade->setStartValue(effect->opacity());
        fade->setEndValue(editingButtonOpacity);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

double LibraryTableViewCell::buttonOpacity() const
{
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(ui->playFile->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Lowers the size in half-point steps until the text fits the label or the floor is reached. From
// 14.0 the sizes tried are 13.5, 13.0 and so on to 9.0, where it stops even if the text is still
// too wide. It starts from basePointSize, not the label's present size, so a label shrunk for a
// long title grows back for a short one.
void LibraryTableViewCell::shrinkFontToFit(QLabel *label, double basePointSize)
{
    QFont font = label->font();
    double size = basePointSize;
    font.setPointSizeF(size);
    const int width = label->width();
    while (size > minimumPointSize && QFontMetrics(font).horizontalAdvance(label->text()) > width) {
        size -= 0.5;
        font.setPointSizeF(size);
    }
    label->setFont(font);
}

void LibraryTableViewCell::resizeEvent(QResizeEvent *event)
{
    TableViewCell::resizeEvent(event);
    // The buttons keep their distance from the right edge, upright or on its side.
    const int w = contentView()->width() > 0 ? contentView()->width() : width();
    // The offsets run from the right edge to each button's left side: at a width of 768 play sits
    // at x 590 and add at 669. Only x changes; y stays as the form set it.
    ui->playFile->move(w - 178, ui->playFile->y());
    ui->addToPlaylist->move(w - 99, ui->addToPlaylist->y());
}
