/*
 * Holds the models behind tab bars and navigation bars: plain values whose setters store and then
 * emit a change signal, even when the value is the same. A navigation item passes on the signals
 * of the buttons placed in it, so a bar can watch the item alone and still hear of a button's new
 * title or enabled state.
 */
#include "BarItems.h"

void TabBarItem::setTitle(const QString &title)
{
    m_title = title;
    emit changed();
}

void TabBarItem::setImage(const QPixmap &image)
{
    m_image = image;
    emit changed();
}

void TabBarItem::setBadgeValue(const QString &value)
{
    m_badgeValue = value;
    emit changed();
}

void TabBarItem::setBadgeSpokenFormat(const QString &format)
{
    m_badgeSpokenFormat = format;
    emit changed();
}

BarButtonItem::BarButtonItem(const QString &title, Style style, QObject *parent)
    : QObject(parent), m_title(title), m_style(style)
{
}

static QString systemTitle(BarButtonItem::SystemItem item)
{
    switch (item) {
    case BarButtonItem::SystemItem::Add:
        return QStringLiteral("+");
    case BarButtonItem::SystemItem::Edit:
        return QStringLiteral("Edit");
    case BarButtonItem::SystemItem::Done:
        return QStringLiteral("Done");
    case BarButtonItem::SystemItem::Cancel:
        return QStringLiteral("Cancel");
    case BarButtonItem::SystemItem::None:
        break;
    }
    // None has no title of its own, so the button starts with an empty one.
    return {};
}

BarButtonItem::BarButtonItem(SystemItem item, QObject *parent)
    : QObject(parent), m_title(systemTitle(item)),
      m_style(item == SystemItem::Done ? Style::Done : Style::Bordered), m_systemItem(item)
{
}

void BarButtonItem::setTitle(const QString &title)
{
    m_title = title;
    emit changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    emit changed();
}

void NavigationItem::setTitle(const QString &title)
{
    m_title = title;
    emit changed();
}

void NavigationItem::adopt(BarButtonItem *item)
{
    if (!item)
        return;
    // Takes ownership only of a button without a parent; one that already has an owner stays with
    // it.
    if (!item->parent())
        item->setParent(this);
    // The unique connection keeps a button that is set again, or placed on both sides, from
    // signalling twice for one change.
    connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item)
{
    adopt(item);
    m_left = item;
    emit changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItem *item)
{
    adopt(item);
    m_right = item;
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides)
{
    m_hidesBackButton = hides;
    emit changed();
}
