#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class TabBarItem;

// The bar of tabs along the bottom of the screen: each tab's image and title, a red badge with the tab's
// badge text, the selected tab lit.
class TabBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 49;

    explicit TabBar(QWidget *parent = nullptr);

    void setItems(const QList<TabBarItem *> &items);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    int count() const { return int(m_items.size()); }
    QString titleAt(int index) const;
    QString badgeAt(int index) const;
    // What a screen reader says for the tab: its title, and its badge when it has one ("Download, 2 waiting").
    QString spokenTitleAt(int index) const;
    // Acts as a tap on the tab (for the keyboard and screen readers).
    void activate(int index) { emit tabTapped(index); }
    // The area a tab takes in the bar, for drawing and for taps.
    QRect tabRect(int index) const;
    QRect badgeRect(int index) const;

signals:
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<QPointer<TabBarItem>> m_items;
    int m_selected = -1;
};
