#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;
class SearchBar;

class SearchBarDelegate
{
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar *searchBar);
    // Every change the user makes to the text.
    virtual void searchBarTextDidChange(SearchBar *searchBar, const QString &text);
    // The search key (Return).
    virtual void searchBarSearchButtonClicked(SearchBar *searchBar);
    // Asked when the field is about to lose the keyboard; false keeps it.
    virtual bool searchBarShouldEndEditing(SearchBar *searchBar);
    virtual void searchBarCancelButtonClicked(SearchBar *searchBar);
};

// A search field with a cancel button that slides in and out beside it.
class SearchBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 44;

    explicit SearchBar(QWidget *parent = nullptr);

    void setDelegate(SearchBarDelegate *delegate) { m_delegate = delegate; }
    QString text() const;
    // Sets the text without telling the delegate, as a program change.
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);

    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool shows, bool animated);
    QPushButton *cancelButton() const { return m_cancel; }
    QLineEdit *textField() const { return m_field; }

    bool isEditing() const;
    void becomeFirstResponder();
    // Gives the keyboard up; the delegate is asked first.
    void resignFirstResponder();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect fieldRect(bool withCancel) const;
    QRect cancelRect(bool visible) const;
    void placeParts(bool animated);

    SearchBarDelegate *m_delegate = nullptr;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    bool m_showsCancel = false;
    bool m_settingText = false;
    bool m_resigning = false;
};
