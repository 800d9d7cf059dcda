#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

// A row of joined buttons of which one is selected. valueChanged is sent when the user selects another
// segment, not when the program sets the selection.
class SegmentedControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int selectedSegmentIndex READ selectedSegmentIndex WRITE setSelectedSegmentIndex)
public:
    explicit SegmentedControl(QWidget *parent = nullptr);
    explicit SegmentedControl(const QStringList &items, QWidget *parent = nullptr);

    QStringList items() const;
    // Replaces every segment; the first one becomes selected (none when there are no segments).
    void setItems(const QStringList &items);
    int numberOfSegments() const { return int(m_buttons.size()); }
    QString titleForSegmentAtIndex(int index) const;
    void setTitleForSegmentAtIndex(const QString &title, int index);

    // The selected segment, or -1 for none.
    int selectedSegmentIndex() const;
    void setSelectedSegmentIndex(int index);
    // The segment's button, for layouts and for tests that tap it.
    QPushButton *buttonForSegmentAtIndex(int index) const { return m_buttons.value(index); }

signals:
    void valueChanged(int selectedSegmentIndex);

private:
    void restyle();

    QHBoxLayout *m_layout;
    QButtonGroup *m_group;
    QList<QPushButton *> m_buttons;
    int m_lastSelected = -1;
};
