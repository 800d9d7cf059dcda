#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

class ActionSheet;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class ActionSheetDelegate
{
public:
    virtual ~ActionSheetDelegate() = default;
    // The button the user chose; the cancel button counts as a choice too.
    virtual void actionSheetClickedButtonAtIndex(ActionSheet *actionSheet, int buttonIndex) = 0;
    // The sheet went away without any button: a tap outside it, or Escape.
    virtual void actionSheetDismissedWithoutChoice(ActionSheet *actionSheet) { Q_UNUSED(actionSheet) }
};

// A list of choices shown in a panel next to the control that asked for it, over the window. A tap outside
// the panel closes it without a choice. Once closed it tells its delegate and destroys itself.
class ActionSheet : public QWidget
{
    Q_OBJECT
public:
    ActionSheet(const QString &title, ActionSheetDelegate *delegate);
    ~ActionSheet() override;

    // Sheets on screen, oldest first.
    static QList<ActionSheet *> visibleActionSheets();

    QString title() const { return m_title; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Appends a button and returns its index (counting from 0 in the order added).
    int addButtonWithTitle(const QString &title);
    int numberOfButtons() const { return int(m_buttonTitles.size()); }
    QString buttonTitleAtIndex(int index) const { return m_buttonTitles.value(index); }
    // The button's widget once the sheet is shown, else null.
    QPushButton *buttonAtIndex(int index) const { return m_buttons.value(index); }
    int cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(int index) { m_cancelButtonIndex = index; }

    // Shows the panel beside a rectangle of a view (in that view's coordinates): below it when there is
    // room, above it otherwise, kept inside the screen. It follows the view when the screen is laid out
    // again (a rotation).
    void showFromRect(const QRect &rect, QWidget *inView, bool animated);
    // The panel's frame in the screen's coordinates, once shown.
    QRect panelGeometry() const;
    // Closes the sheet as if the button at the index was pressed; -1 closes it without a choice.
    void dismissWithClickedButtonIndex(int index, bool animated);

signals:
    void clickedButtonAtIndex(int buttonIndex);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void placePanel();
    int titleHeight() const;

    QString m_title;
    ActionSheetDelegate *m_delegate;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QStringList m_buttonTitles;
    QList<QPushButton *> m_buttons;
    int m_cancelButtonIndex = -1;
    int m_tag = 0;
    bool m_dismissed = false;
    QPointer<QWidget> m_anchorView;
    QRect m_anchorRect;
    QWidget *m_panel = nullptr;
    QScrollArea *m_scroll = nullptr;
};
