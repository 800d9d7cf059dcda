#pragma once

#include "TableView.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <optional>

class QPushButton;

// Swipe-to-delete for a table outside edit mode: a sideways swipe across an editable row shows a Delete
// button at the row's end; pressing it commits the delete through the data source, a press anywhere else in
// the table takes the button away.
class SwipeToDeleteGesture : public QObject
{
    Q_OBJECT
public:
    // Sideways distance, in points, that makes a press-drag-release a swipe.
    static constexpr int swipeDistance = 40;

    SwipeToDeleteGesture(TableView *tableView, TableViewDataSource *dataSource);
    ~SwipeToDeleteGesture() override;

    // The row whose Delete button shows, if any.
    std::optional<IndexPath> confirmingRow() const { return m_confirming; }
    // The Delete button while it shows, else nothing.
    QPushButton *deleteButton() const;
    void showDeleteButton(const IndexPath &indexPath);
    void hideDeleteButton();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commit();

    QPointer<TableView> m_tableView;
    QPointer<QWidget> m_viewport;
    TableViewDataSource *m_dataSource;
    QPushButton *m_button = nullptr;
    std::optional<IndexPath> m_confirming;
    std::optional<QPoint> m_pressPoint;
    QList<QPointer<QWidget>> m_covered;
};
