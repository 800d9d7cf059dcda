#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

// A tab's entry in the tab bar: title, image and badge text.
class TabBarItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image);
    // Empty text means no badge.
    QString badgeValue() const { return m_badgeValue; }
    void setBadgeValue(const QString &value);
    // How a screen reader says the badge, with %1 for its text ("%1 waiting"); empty says the text alone.
    QString badgeSpokenFormat() const { return m_badgeSpokenFormat; }
    void setBadgeSpokenFormat(const QString &format);

signals:
    void changed();

private:
    QString m_title;
    QPixmap m_image;
    QString m_badgeValue;
    QString m_badgeSpokenFormat;
};

// A button of a navigation bar.
class BarButtonItem : public QObject
{
    Q_OBJECT
public:
    enum class Style
    {
        Plain,
        Bordered,
        Done
    };
    enum class SystemItem
    {
        None,
        Add,
        Edit,
        Done,
        Cancel
    };

    explicit BarButtonItem(const QString &title, Style style = Style::Bordered, QObject *parent = nullptr);
    explicit BarButtonItem(SystemItem item, QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    Style style() const { return m_style; }
    SystemItem systemItem() const { return m_systemItem; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    void trigger() { emit triggered(); }

signals:
    void triggered();
    void changed();

private:
    QString m_title;
    Style m_style = Style::Bordered;
    SystemItem m_systemItem = SystemItem::None;
    bool m_enabled = true;
};

// What a screen shows in the navigation bar while it is on top of the stack.
class NavigationItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    BarButtonItem *leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(BarButtonItem *item);
    BarButtonItem *rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(BarButtonItem *item);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);

signals:
    void changed();

private:
    void adopt(BarButtonItem *item);

    QString m_title;
    QPointer<BarButtonItem> m_left;
    QPointer<BarButtonItem> m_right;
    bool m_hidesBackButton = false;
};
