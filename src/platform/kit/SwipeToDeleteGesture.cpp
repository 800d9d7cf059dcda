#include "SwipeToDeleteGesture.h"

#include "TableViewCell.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

namespace {

constexpr int buttonWidth = 72;
constexpr int buttonHeight = 30;

} // namespace

SwipeToDeleteGesture::SwipeToDeleteGesture(TableView *tableView, TableViewDataSource *dataSource)
    : QObject(tableView), m_tableView(tableView), m_viewport(tableView->viewport()), m_dataSource(dataSource)
{
    m_button = new QPushButton(tr("Delete"), tableView->viewport());
    m_button->setObjectName(QStringLiteral("swipeDeleteButton"));
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-weight: bold; border: 1px solid #7a0d0d; border-radius: 5px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e64a4a, stop:1 #b51212); }"));
    m_button->hide();
    connect(m_button, &QPushButton::clicked, this, &SwipeToDeleteGesture::commit);
    // The button belongs to a row position; scrolling moves the rows away from it.
    connect(tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SwipeToDeleteGesture::hideDeleteButton);
    m_viewport->installEventFilter(this);
}

SwipeToDeleteGesture::~SwipeToDeleteGesture()
{
    // The viewport can be destroyed before this object; the QPointer then reads null.
    if (m_viewport)
        m_viewport->removeEventFilter(this);
}

QPushButton *SwipeToDeleteGesture::deleteButton() const
{
    return m_confirming ? m_button : nullptr;
}

void SwipeToDeleteGesture::showDeleteButton(const IndexPath &indexPath)
{
    if (!m_tableView || m_tableView->isEditing() || !m_dataSource ||
        !m_dataSource->tableViewCanEditRowAtIndexPath(m_tableView, indexPath))
        return;
    const QRect row =
        m_tableView->rectForRowAtIndexPath(indexPath).translated(0, -m_tableView->contentOffset());
    if (row.isEmpty())
        return;
    m_confirming = indexPath;
    m_button->setGeometry(row.right() - buttonWidth - 8, row.top() + (row.height() - buttonHeight) / 2,
                          buttonWidth, buttonHeight);
    m_button->show();
    m_button->raise();
    // What the button lies over is put away while it shows, so that no control is half covered.
    if (TableViewCell *cell = m_tableView->cellForRowAtIndexPath(indexPath)) {
        const QRect covered = m_button->geometry();
        for (QWidget *part : cell->findChildren<QWidget *>()) {
            if (part->isVisible() && part->findChildren<QWidget *>().isEmpty() &&
                QRect(part->mapTo(m_viewport, QPoint(0, 0)), part->size()).intersects(covered)) {
                part->hide();
                m_covered.append(part);
            }
        }
    }
}

void SwipeToDeleteGesture::hideDeleteButton()
{
    m_confirming.reset();
    m_button->hide();
    for (const QPointer<QWidget> &part : std::as_const(m_covered)) {
        if (part)
            part->show();
    }
    m_covered.clear();
}

void SwipeToDeleteGesture::commit()
{
    if (!m_confirming || !m_tableView)
        return;
    // Copied first, because hideDeleteButton() clears m_confirming.
    const IndexPath indexPath = *m_confirming;
    hideDeleteButton();
    // Asked again, as the row's answer may have changed since the button appeared.
    if (m_dataSource && m_dataSource->tableViewCanEditRowAtIndexPath(m_tableView, indexPath))
        m_dataSource->tableViewCommitEditingStyle(m_tableView, TableViewDataSource::EditingStyle::Delete,
                                                  indexPath);
}

bool SwipeToDeleteGesture::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_tableView || !m_viewport || watched != m_viewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Presses on the button go to the button itself, so one arriving here landed beside it.
        // Dropping the press point keeps the following release from counting as a swipe.
        if (m_confirming) {
            // A press beside the Delete button only takes it away.
            hideDeleteButton();
            m_pressPoint.reset();
            return true;
        }
        m_pressPoint = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressPoint)
            break;
        const QPoint start = *m_pressPoint;
        m_pressPoint.reset();
        const QPoint moved = static_cast<QMouseEvent *>(event)->position().toPoint() - start;
        // Either direction counts, if the move is long enough and mostly sideways. A move of (-50,
        // 20) passes, since 50 >= 40 and 20 < 25; (50, 25) does not.
        if (qAbs(moved.x()) >= swipeDistance && qAbs(moved.y()) < qAbs(moved.x()) / 2) {
            // The row is the one under the press, not the one under the release.
            if (const auto indexPath = m_tableView->indexPathForRowAtPoint(start)) {
                showDeleteButton(*indexPath);
                // A swipe is no tap: the table must not select the row.
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
