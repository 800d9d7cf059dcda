#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

class TableView;
class TableViewCell;

struct IndexPath
{
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath &a, const IndexPath &b) = default;
};

class TableViewDataSource
{
public:
    enum class EditingStyle
    {
        None,
        Delete
    };
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView *tableView);
    virtual int tableViewNumberOfRowsInSection(TableView *tableView, int section) = 0;
    virtual TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView,
                                                          const IndexPath &indexPath) = 0;
    virtual bool tableViewCanEditRowAtIndexPath(TableView *tableView, const IndexPath &indexPath);
    virtual void tableViewCommitEditingStyle(TableView *tableView, EditingStyle style,
                                             const IndexPath &indexPath);
};

class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    virtual void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath);
    // A height for the row, or a negative number for the table's row height.
    virtual int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath);
};

// A scrolling list of rows from a data source. Only the rows in sight exist as widgets: rows that scroll out
// of sight wait in a pool per reuse identifier until the data source asks for one again. Touch scrolling is
// kinetic. In the grouped style each section is a rounded block inset from the sides.
class TableView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Style
    {
        Plain,
        Grouped
    };

    explicit TableView(QWidget *parent = nullptr, Style style = Style::Plain);
    ~TableView() override;

    Style style() const { return m_style; }
    void setStyle(Style style);
    void setDataSource(TableViewDataSource *dataSource) { m_dataSource = dataSource; }
    void setDelegate(TableViewDelegate *delegate) { m_delegate = delegate; }

    void reloadData();
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);

    int numberOfSections() const { return int(m_rowCounts.size()); }
    int numberOfRowsInSection(int section) const;
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);

    // The row's widget while it is in sight, else nothing.
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const;
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell *cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(const QPoint &viewportPoint) const;
    QRect rectForRowAtIndexPath(const IndexPath &indexPath) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRowAtIndexPath(const IndexPath &indexPath);
    void deselectRowAtIndexPath(const IndexPath &indexPath, bool animated);

    // What a tap on the row does outside edit mode: selects it (unless its style says not) and tells the
    // delegate. For the keyboard and screen readers; false when the row is not in sight.
    bool activateRow(const IndexPath &indexPath);

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    int contentOffset() const;
    void setContentOffset(int y);
    int contentHeight() const { return m_contentHeight; }
    // Room above the first row, for a view that lies over the top of the table.
    int contentInsetTop() const { return m_contentInsetTop; }
    void setContentInsetTop(int inset);
    void scrollToRowAtIndexPath(const IndexPath &indexPath);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);
    // Edit mode's delete in two steps, as a row's red control and then its Delete button do it; also for the
    // keyboard and screen readers. A row is editable only in edit mode and when the data source agrees.
    bool isRowEditable(const IndexPath &indexPath) const;
    bool isShowingDeleteConfirmation(const IndexPath &indexPath) const;
    // Shows the Delete button on that row (no row: hides it); ignored for a row that is not editable.
    void setDeleteConfirmationRow(const std::optional<IndexPath> &indexPath);
    // Deletes the row through the data source, only while it shows its Delete button.
    bool commitDeleteAtIndexPath(const IndexPath &indexPath);

    // How many row widgets were ever made, for checks that rows are reused.
    int createdCellCount() const { return m_createdCells; }

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RowKey
    {
        int section;
        int row;
        friend bool operator<(const RowKey &a, const RowKey &b)
        {
            return a.section != b.section ? a.section < b.section : a.row < b.row;
        }
    };

    void computeLayout();
    void updateVisibleCells();
    void recycleAll();
    void placeCell(TableViewCell *cell, const RowKey &key);
    int horizontalInset() const;
    int rowTop(int section, int row) const;
    int heightOf(int section, int row) const;
    void clearHighlight();

    Style m_style;
    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    int m_rowHeight = 44;
    std::vector<int> m_rowCounts;
    std::vector<int> m_sectionTops;
    std::vector<std::vector<int>> m_rowTops;
    int m_contentHeight = 0;
    int m_contentInsetTop = 0;
    QMap<RowKey, TableViewCell *> m_visible;
    QHash<QString, QList<TableViewCell *>> m_pool;
    std::optional<IndexPath> m_selected;
    std::optional<RowKey> m_pressed;
    std::optional<IndexPath> m_deleteConfirmationRow;
    QPoint m_pressPoint;
    bool m_scrollEnabled = true;
    bool m_editing = false;
    int m_createdCells = 0;
};
