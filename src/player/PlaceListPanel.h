#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

// A list of places in a book laid over a screen: a player's chapters or bookmarks, or those of a library
// book. A tap on a row chooses it; rows that can be deleted carry a Delete button at their end. Done closes
// the panel.
class PlaceListPanel : public QFrame
{
    Q_OBJECT
public:
    PlaceListPanel(const QString &title, QWidget *parent);

    // Rows, the current one marked (-1: none); deletable rows show a Delete button.
    void setRows(const QStringList &rows, int current = -1, bool deletable = false);
    // An empty list shows this text instead.
    void setEmptyText(const QString &text);
    int rowCount() const;
    QString rowText(int row) const;
    int currentRow() const { return m_current; }

    QListWidget *list() const { return m_list; }
    QPushButton *doneButton() const { return m_done; }
    // The Delete button of a row, or none.
    QPushButton *deleteButton(int row) const;

    // Over the whole of the parent below top.
    void showBelow(int top);
    // Over area (the parent's coordinates).
    void showOver(const QRect &area);

signals:
    void chosen(int row);
    void deleteRequested(int row);

private:
    QLabel *m_title;
    QLabel *m_empty;
    QListWidget *m_list;
    QPushButton *m_done;
    QList<QPushButton *> m_deleteButtons;
    int m_current = -1;
};
