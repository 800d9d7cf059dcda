#include "TableView.h"

#include "SwipeToDeleteGesture.h"

#include "TableViewCell.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>

int TableViewDataSource::numberOfSectionsInTableView(TableView *)
{
    return 1;
}

bool TableViewDataSource::tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &)
{
    return false;
}

void TableViewDataSource::tableViewCommitEditingStyle(TableView *, EditingStyle, const IndexPath &) {}

void TableViewDelegate::tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &) {}

int TableViewDelegate::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return -1;
}

namespace {
constexpr int groupedSectionGap = 20;
// Distance in pixels, horizontal plus vertical, that a press may wander and still count as a tap.
constexpr int tapSlop = 10;
} // namespace

TableView::TableView(QWidget *parent, Style style) : QAbstractScrollArea(parent), m_style(style)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    // A slim indicator rather than a desktop scroll bar, as on a tablet.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 7px; background: transparent; margin: 2px 1px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0,0,0,110); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // This also runs the first reloadData; with no data source yet it yields an empty layout.
    setStyle(style);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
}

TableView::~TableView()
{
    // A gesture filters the viewport's events; it goes while this is still a whole table, since deleting the
    // children later sends the viewport events that would reach it half destroyed.
    qDeleteAll(findChildren<SwipeToDeleteGesture *>(Qt::FindDirectChildrenOnly));
}

// A full reload is needed, not just a repaint, because the style changes the gaps between sections
// and the side inset of the rows.
void TableView::setStyle(Style style)
{
    m_style = style;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, style == Style::Grouped ? QColor(215, 218, 225) : QColor(Qt::white));
    viewport()->setPalette(pal);
    reloadData();
}

void TableView::setContentInsetTop(int inset)
{
    m_contentInsetTop = inset;
    reloadData();
}

void TableView::setRowHeight(int height)
{
    m_rowHeight = height;
    reloadData();
}

// A section out of range counts as having no rows, so callers may ask with a stale index.
int TableView::numberOfRowsInSection(int section) const
{
    return section >= 0 && section < int(m_rowCounts.size()) ? m_rowCounts[size_t(section)] : 0;
}

int TableView::horizontalInset() const
{
    if (m_style != Style::Grouped)
        return 0;
    // A grouped table 768 wide has rows of 768 - 2 * 45 = 678 pixels; one 320 wide has rows of
    // 300.
    return viewport()->width() >= 700 ? 45 : 10;
}

int TableView::heightOf(int section, int row) const
{
    if (m_delegate) {
        const int h =
            m_delegate->tableViewHeightForRowAtIndexPath(const_cast<TableView *>(this), {section, row});
        // Zero is a valid height; only a negative answer falls back to the common row height.
        if (h >= 0)
            return h;
    }
    return m_rowHeight;
}

// Walks down the content with y and records where each row starts. Example, grouped with no top
// inset and rows of 44: a section of two rows gives tops 20, 64, 108, the next one with a single
// row gives 128, 172, and the closing gap makes the content 192 high. The delegate is asked about
// every row here, so its height method should be quick.
void TableView::computeLayout()
{
    m_rowCounts.clear();
    m_sectionTops.clear();
    m_rowTops.clear();
    int y = m_contentInsetTop;
    const int sections = m_dataSource ? m_dataSource->numberOfSectionsInTableView(this) : 0;
    for (int s = 0; s < sections; ++s) {
        if (m_style == Style::Grouped)
            y += groupedSectionGap;
        m_sectionTops.push_back(y);
        const int rows = qMax(0, m_dataSource->tableViewNumberOfRowsInSection(this, s));
        m_rowCounts.push_back(rows);
        std::vector<int> tops;
        tops.reserve(size_t(rows) + 1);
        for (int r = 0; r < rows; ++r) {
            tops.push_back(y);
            y += heightOf(s, r);
        }
        // One entry more than there are rows: the bottom of the last row. The bottom of row r can
        // thus be read as entry r + 1, and an empty section still has one entry.
        tops.push_back(y);
        m_rowTops.push_back(std::move(tops));
    }
    if (m_style == Style::Grouped && sections > 0)
        y += groupedSectionGap;
    m_contentHeight = y;
    QScrollBar *bar = verticalScrollBar();
    // Set after the tables are complete: a smaller range can pull the scroll value back, which
    // leads to scrollContentsBy and reads them at once. Content shorter than the viewport gives
    // the range 0 to 0.
    bar->setRange(0, qMax(0, m_contentHeight - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(m_rowHeight);
}

int TableView::rowTop(int section, int row) const
{
    return m_rowTops[size_t(section)][size_t(row)];
}

// The result is in content coordinates, so it doesn't move with scrolling; placeCell subtracts the
// offset. An unknown row gives a null rectangle, which scrollToRowAtIndexPath tests for.
QRect TableView::rectForRowAtIndexPath(const IndexPath &ip) const
{
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
        ip.row >= numberOfRowsInSection(ip.section))
        return {};
    const int inset = horizontalInset();
    const int top = rowTop(ip.section, ip.row);
    const int bottom = m_rowTops[size_t(ip.section)][size_t(ip.row) + 1];
    return QRect(inset, top, viewport()->width() - 2 * inset, bottom - top);
}

// Brings a cell fully in line with the table's state for this row. A reused cell still carries the
// looks of its former row, so position, rounded corners, edit controls, selection and focus are
// each set again, also when the value is off.
void TableView::placeCell(TableViewCell *cell, const RowKey &key)
{
    const QRect r = rectForRowAtIndexPath({key.section, key.row});
    cell->setGeometry(r.translated(0, -contentOffset()));
    const bool grouped = m_style == Style::Grouped;
    // The only row of a section is both first and last, and so gets all its corners rounded.
    cell->setGroupedPosition(grouped, key.row == 0, key.row == numberOfRowsInSection(key.section) - 1);
    const bool editable = isRowEditable({key.section, key.row});
    const bool confirming =
        m_deleteConfirmationRow && *m_deleteConfirmationRow == IndexPath{key.section, key.row};
    cell->setEditingControls(editable, confirming);
    cell->setSelected(m_selected && *m_selected == IndexPath{key.section, key.row});
    // Rows that answer a tap are reached by Tab too, and pressed with Return; so are rows edit mode can delete.
    if ((m_delegate && cell->selectionStyle() != TableViewCell::SelectionStyle::None) || editable) {
        cell->setFocusPolicy(Qt::TabFocus);
        // Repeating this for the same cell is harmless: Qt keeps one entry per filter object and
        // just moves it to the front.
        cell->installEventFilter(this);
    } else {
        cell->setFocusPolicy(Qt::NoFocus);
    }
}

// Empties the visible set, so that the next updateVisibleCells asks the data source for each row
// in sight anew. The cells stay alive, hidden, in the pool of their identifier.
void TableView::recycleAll()
{
    for (auto it = m_visible.begin(); it != m_visible.end(); ++it) {
        TableViewCell *cell = it.value();
        cell->hide();
        cell->setHighlighted(false);
        m_pool[cell->reuseIdentifier()].append(cell);
    }
    m_visible.clear();
}

// Works in three passes: find the rows in sight and take their present cells out of m_visible,
// pool whatever is left there, then fill the gaps from the data source. A cell that stays in sight
// keeps its widget and content; only placeCell is run on it again.
void TableView::updateVisibleCells()
{
    if (!m_dataSource)
        return;
    const int top = contentOffset();
    const int bottom = top + viewport()->height();
    QMap<RowKey, TableViewCell *> keep;
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto &tops = m_rowTops[size_t(s)];
        const int rows = m_rowCounts[size_t(s)];
        // Skips sections that are empty, wholly above or wholly below the view. It also makes sure
        // that the search below finds a row.
        if (rows == 0 || tops[size_t(rows)] <= top || tops[0] >= bottom)
            continue;
        // First row whose bottom lies below the top of the view.
        auto first = std::upper_bound(tops.begin() + 1, tops.end(), top);
        // The search runs over row bottoms, and the entry before the one found is that row's top.
        // With tops 0, 44, 88, 132 and an offset of 50 it finds 88 at position 2, so the loop
        // starts at row 1, which spans 44 to 88.
        for (int r = int(first - tops.begin()) - 1; r < rows && tops[size_t(r)] < bottom; ++r) {
            const RowKey key{s, r};
            if (auto found = m_visible.find(key); found != m_visible.end()) {
                keep.insert(key, found.value());
                m_visible.erase(found);
            } else {
                // Null marks a row that needs a cell; it is never copied into m_visible, whose
                // values other methods use unchecked.
                keep.insert(key, nullptr);
            }
        }
    }
    // Rows that left the view go back to the pool before new rows are asked for, so they can be reused at
    // once.
    for (auto it = m_visible.begin(); it != m_visible.end(); ++it) {
        TableViewCell *cell = it.value();
        cell->hide();
        cell->setHighlighted(false);
        m_pool[cell->reuseIdentifier()].append(cell);
    }
    m_visible.clear();
    for (auto it = keep.begin(); it != keep.end(); ++it) {
        TableViewCell *cell = it.value();
        if (!cell) {
            cell = m_dataSource->tableViewCellForRowAtIndexPath(this, {it.key().section, it.key().row});
            if (!cell)
                continue;
            // A pooled cell is still a child of the viewport, so the counter rises just when a
            // cell is taken in from elsewhere. Changing the parent hides a widget, hence the
            // show() further down.
            if (cell->parentWidget() != viewport()) {
                cell->setParent(viewport());
                ++m_createdCells;
            }
            // A data source may return a cell it kept itself instead of one it dequeued. Left in a
            // pool, that cell could be handed out for a second row while it is in use here.
            for (auto &pool : m_pool)
                pool.removeAll(cell);
        }
        placeCell(cell, it.key());
        cell->show();
        m_visible.insert(it.key(), cell);
    }
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    auto it = m_pool.find(identifier);
    // Null tells the data source to make a new cell with this identifier.
    if (it == m_pool.end() || it->isEmpty())
        return nullptr;
    TableViewCell *cell = it->takeLast();
    cell->prepareForReuse();
    return cell;
}

void TableView::reloadData()
{
    // Rows drawn afresh may stand elsewhere: a swiped row's Delete button goes, as the edit-mode one does.
    for (SwipeToDeleteGesture *swipe : findChildren<SwipeToDeleteGesture *>(Qt::FindDirectChildrenOnly))
        swipe->hideDeleteButton();
    recycleAll();
    m_deleteConfirmationRow.reset();
    computeLayout();
    updateVisibleCells();
}

TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &ip) const
{
    return m_visible.value(RowKey{ip.section, ip.row}, nullptr);
}

QList<TableViewCell *> TableView::visibleCells() const
{
    return m_visible.values();
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> list;
    for (const RowKey &key : m_visible.keys())
        list.append({key.section, key.row});
    return list;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell *cell) const
{
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value() == cell)
            return IndexPath{it.key().section, it.key().row};
    }
    return std::nullopt;
}

// The point is in viewport coordinates, as the cells' geometry is, so no offset is added. Gaps,
// insets and rows without a cell give no result.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPoint &p) const
{
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value()->geometry().contains(p))
            return IndexPath{it.key().section, it.key().row};
    }
    return std::nullopt;
}

// The row need not be in sight: the path is stored, and placeCell marks the cell once the row
// scrolls in. At most one row is selected, so the others in sight are cleared.
void TableView::selectRowAtIndexPath(const IndexPath &ip)
{
    m_selected = ip;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        it.value()->setSelected(IndexPath{it.key().section, it.key().row} == ip);
}

void TableView::deselectRowAtIndexPath(const IndexPath &ip, bool animated)
{
    // A late call for a row that is no longer the selected one must not clear the newer selection.
    if (!m_selected || !(*m_selected == ip))
        return;
    m_selected.reset();
    TableViewCell *cell = cellForRowAtIndexPath(ip);
    if (!cell)
        return;
    if (animated) {
        QPointer<TableViewCell> guard(cell);
        // The stored selection is gone already; only the colour lingers for 250 ms. The cell may
        // be deleted in that time, hence the guarded pointer, and the timer is dropped if the
        // table itself goes.
        QTimer::singleShot(250, this, [guard] {
            if (guard) {
                guard->setSelected(false);
                guard->setHighlighted(false);
            }
        });
    } else {
        cell->setSelected(false);
        cell->setHighlighted(false);
    }
}

// Stops scrolling by the user only; setContentOffset still moves the table. The wheel and touch
// handlers check the flag themselves.
void TableView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    if (enabled)
        QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    else
        QScroller::ungrabGesture(viewport());
}

int TableView::contentOffset() const
{
    return verticalScrollBar()->value();
}

void TableView::setContentOffset(int y)
{
    verticalScrollBar()->setValue(y);
}

void TableView::scrollToRowAtIndexPath(const IndexPath &ip)
{
    const QRect r = rectForRowAtIndexPath(ip);
    if (r.isNull())
        return;
    if (r.top() < contentOffset())
        setContentOffset(r.top());
    else if (r.bottom() > contentOffset() + viewport()->height())
        setContentOffset(r.bottom() - viewport()->height() + 1);
}

// An open Delete button is dropped both on entering and on leaving edit mode, and the cells in
// sight are updated in place without being requested again.
void TableView::setEditing(bool editing, bool animated)
{
    Q_UNUSED(animated)
    m_editing = editing;
    m_deleteConfirmationRow.reset();
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        placeCell(it.value(), it.key());
}

// Reached whenever a scroll bar's value changes, be it by touch, wheel or setContentOffset. The
// cells are placed one by one from the offset, so the base class has nothing to shift.
void TableView::scrollContentsBy(int, int)
{
    updateVisibleCells();
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        placeCell(it.value(), it.key());
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The height decides the scroll range and how many rows are in sight, the width the row width
    // and the grouped inset.
    computeLayout();
    updateVisibleCells();
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        placeCell(it.value(), it.key());
}

void TableView::wheelEvent(QWheelEvent *event)
{
    if (!m_scrollEnabled) {
        // Accepting the event keeps the wheel from scrolling a parent of the table instead.
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool TableView::viewportEvent(QEvent *event)
{
    // Touch scrolling is switched off with the rest of scrolling.
    if (!m_scrollEnabled && (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate))
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

// Gives up the press as well as its colour; without m_pressed the later release does nothing.
void TableView::clearHighlight()
{
    if (m_pressed) {
        if (TableViewCell *cell = m_visible.value(*m_pressed, nullptr))
            cell->setHighlighted(false);
    }
    m_pressed.reset();
}

void TableView::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    m_pressPoint = p;
    const auto ip = indexPathForRowAtPoint(p);
    if (!ip)
        return;
    m_pressed = RowKey{ip->section, ip->row};
    // Never null here, as the path was just found in the same map.
    TableViewCell *cell = m_visible.value(*m_pressed);
    if (!m_editing && cell->selectionStyle() != TableViewCell::SelectionStyle::None)
        cell->setHighlighted(true);
}

void TableView::mouseMoveEvent(QMouseEvent *event)
{
    // A move of 6 across and 5 down adds up to 11 and ends the tap; exactly 10 still passes.
    if (m_pressed && (event->position().toPoint() - m_pressPoint).manhattanLength() > tapSlop)
        clearHighlight();
}

void TableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // Copied out because m_pressed is cleared before any action runs. The cell is looked up
    // afresh, since the row may have left the view during the press.
    const RowKey key = *m_pressed;
    const IndexPath ip{key.section, key.row};
    TableViewCell *cell = m_visible.value(key, nullptr);
    m_pressed.reset();
    if (!cell || !cell->geometry().contains(event->position().toPoint()))
        return;
    const QPoint inCell = event->position().toPoint() - cell->pos();
    if (m_editing) {
        // In edit mode a tap counts only on the Delete button or the red control, both measured in
        // the cell's own coordinates. The red control works as a switch: a second tap takes the
        // button away.
        if (cell->isShowingDeleteConfirmation() && cell->deleteButtonRect().contains(inCell)) {
            commitDeleteAtIndexPath(ip);
            return;
        }
        if (isRowEditable(ip) && cell->deleteControlRect().contains(inCell))
            setDeleteConfirmationRow(isShowingDeleteConfirmation(ip) ? std::nullopt : std::optional(ip));
        return;
    }
    activateRow(ip);
}

bool TableView::isRowEditable(const IndexPath &indexPath) const
{
    return m_editing && m_dataSource && m_dataSource->tableViewCanEditRowAtIndexPath(const_cast<TableView *>(this),
                                                                                      indexPath);
}

bool TableView::isShowingDeleteConfirmation(const IndexPath &indexPath) const
{
    return m_deleteConfirmationRow && *m_deleteConfirmationRow == indexPath;
}

void TableView::setDeleteConfirmationRow(const std::optional<IndexPath> &indexPath)
{
    if (indexPath && !isRowEditable(*indexPath))
        return;
    // One value for the whole table, so showing the button on one row takes it off another.
    m_deleteConfirmationRow = indexPath;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        placeCell(it.value(), it.key());
    // A screen reader's row offers other actions now.
    if (QAccessible::isActive()) {
        for (TableViewCell *cell : std::as_const(m_visible)) {
            QAccessibleEvent event(cell, QAccessible::ActionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

bool TableView::commitDeleteAtIndexPath(const IndexPath &indexPath)
{
    // Both conditions are checked again here, since keyboard and screen reader calls don't pass
    // through the mouse code.
    if (!isShowingDeleteConfirmation(indexPath) || !isRowEditable(indexPath))
        return false;
    // Cleared before the data source is called, which may well reload the table from within that
    // call.
    m_deleteConfirmationRow.reset();
    m_dataSource->tableViewCommitEditingStyle(this, TableViewDataSource::EditingStyle::Delete, indexPath);
    return true;
}

bool TableView::activateRow(const IndexPath &indexPath)
{
    TableViewCell *cell = cellForRowAtIndexPath(indexPath);
    if (!cell || m_editing)
        return false;
    if (cell->selectionStyle() != TableViewCell::SelectionStyle::None)
        selectRowAtIndexPath(indexPath);
    // The selection is already stored at this point, so the delegate can deselect the row straight
    // away. The cell isn't touched afterwards, because the delegate may reload.
    if (m_delegate)
        m_delegate->tableViewDidSelectRowAtIndexPath(this, indexPath);
    return true;
}

bool TableView::eventFilter(QObject *watched, QEvent *event)
{
    // A row that has the keyboard itself (not one of its buttons): Return or Space acts as a tap on it.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *cell = qobject_cast<TableViewCell *>(watched);
        // In edit mode the keys do what the row's red control and its Delete button do: Delete (or
        // Backspace) shows or hides the Delete button, Return then deletes, Escape takes the button away.
        if (cell && cell->hasFocus() && m_editing) {
            const auto ip = indexPathForCell(cell);
            // The key goes on unused for a row that can't be deleted.
            if (!ip || !isRowEditable(*ip))
                return QAbstractScrollArea::eventFilter(watched, event);
            const bool confirming = isShowingDeleteConfirmation(*ip);
            if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
                setDeleteConfirmationRow(confirming ? std::nullopt : std::optional(*ip));
                return true;
            }
            if (confirming && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space))
                return commitDeleteAtIndexPath(*ip);
            if (confirming && key == Qt::Key_Escape) {
                setDeleteConfirmationRow(std::nullopt);
                return true;
            }
        }
        // In edit mode activateRow returns false, so the key is then passed on to the cell.
        if (cell && cell->hasFocus() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            if (const auto ip = indexPathForCell(cell))
                return activateRow(*ip);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
