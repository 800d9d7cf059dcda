#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AlertView;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Switch;

class AlertViewDelegate
{
public:
    virtual ~AlertViewDelegate() = default;
    // Button indexes: the cancel button is 0 when there is one, the other buttons follow in order.
    virtual void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) = 0;
};

// A modal alert over the window: a title, a message, optional text fields and a row or column of buttons. It
// tells its delegate which button was pressed, then goes away and destroys itself.
class AlertView : public QWidget
{
    Q_OBJECT
public:
    enum class Style
    {
        Default,
        PlainTextInput,
        SecureTextInput,
        LoginAndPasswordInput
    };

    AlertView(const QString &title, const QString &message, AlertViewDelegate *delegate,
              const QString &cancelButtonTitle, const QStringList &otherButtonTitles = {});
    ~AlertView() override;

    // Alerts on screen, oldest first.
    static QList<AlertView *> visibleAlerts();

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    Style alertViewStyle() const { return m_style; }
    void setAlertViewStyle(Style style);
    QLineEdit *textFieldAtIndex(int index) const;
    // An on/off switch with its title, below the text fields; set before show().
    void setSwitchTitle(const QString &title, bool on = false);
    Switch *optionSwitch() const { return m_switch; }

    int numberOfButtons() const { return int(m_buttonTitles.size()); }
    int cancelButtonIndex() const { return m_hasCancel ? 0 : -1; }
    QString buttonTitleAtIndex(int index) const { return m_buttonTitles.value(index); }
    QPushButton *buttonAtIndex(int index) const { return m_buttons.value(index); }

    void show();
    void dismissWithClickedButtonIndex(int index, bool animated);

signals:
    void clickedButtonAtIndex(int buttonIndex);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void placeOverScreen();

    QString m_title;
    QString m_message;
    AlertViewDelegate *m_delegate;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    bool m_hasCancel = false;
    QStringList m_buttonTitles;
    QList<QPushButton *> m_buttons;
    QList<QLineEdit *> m_fields;
    Style m_style = Style::Default;
    int m_tag = 0;
    bool m_dismissed = false;
    QWidget *m_box = nullptr;
    QVBoxLayout *m_fieldsLayout = nullptr;
    QString m_switchTitle;
    bool m_switchOn = false;
    Switch *m_switch = nullptr;
};
