#pragma once

#include <QPointer>
#include <QWidget>

class NavigationItem;
class QLabel;
class QPushButton;

// The bar over a navigation stack: the top screen's title, a back button when there is a screen below, and
// the top screen's left and right buttons. Drawn in the black translucent style.
class NavigationBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 44;

    explicit NavigationBar(QWidget *parent = nullptr);

    // Shows the item; backTitle is the title of the screen below, empty when there is none.
    void showItem(NavigationItem *item, const QString &backTitle, bool hasBack);

    QString title() const;
    QPushButton *backButton() const { return m_back; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *rightButton() const { return m_right; }

signals:
    void backPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void layoutParts();

    QPointer<NavigationItem> m_item;
    QString m_backTitle;
    bool m_hasBack = false;
    QLabel *m_title;
    QPushButton *m_back;
    QPushButton *m_left;
    QPushButton *m_right;
};
