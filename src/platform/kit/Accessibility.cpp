#include "Accessibility.h"

#include "AlertView.h"
#include "BarItems.h"
#include "TabBar.h"
#include "TableView.h"
#include "TableViewCell.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>

#include <algorithm>

namespace {

class TabBarAccessible;

// One tab of the bar: it has no widget of its own, so it lives as long as the bar's interface.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabAccessible(TabBar *bar, int index) : m_bar(bar), m_index(index) {}

    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return m_bar->titleAt(m_index);
        if (t == QAccessible::Value)
            return m_bar->badgeAt(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_bar->tabRect(m_index);
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        if (isValid()) {
            s.selected = m_bar->selectedIndex() == m_index;
            s.invisible = !m_bar->isVisible();
            s.disabled = !m_bar->isEnabled();
        }
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid())
            m_bar->activate(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<TabBar> m_bar;
    int m_index;
};

class TabBarAccessible : public QAccessibleWidget
{
public:
    explicit TabBarAccessible(TabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TabBarAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        while (m_tabs.size() <= index) {
            auto *tab = new TabAccessible(bar(), int(m_tabs.size()));
            m_tabs.append(QAccessible::registerAccessibleInterface(tab));
        }
        return QAccessible::accessibleInterface(m_tabs.at(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (qsizetype i = 0; i < m_tabs.size(); ++i) {
            if (QAccessible::accessibleInterface(m_tabs.at(i)) == child)
                return int(i);
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < bar()->count(); ++i) {
            if (bar()->tabRect(i).contains(local))
                return child(i);
        }
        return nullptr;
    }

private:
    TabBar *bar() const { return static_cast<TabBar *>(widget()); }
    mutable QList<QAccessible::Id> m_tabs;
};

// A row reads as its texts, in the order they are laid out.
class CellAccessible : public QAccessibleWidget
{
public:
    explicit CellAccessible(TableViewCell *cell) : QAccessibleWidget(cell, QAccessible::ListItem) {}

    QStringList actionNames() const override
    {
        return table() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !table())
            return;
        if (const auto ip = table()->indexPathForCell(static_cast<TableViewCell *>(widget())))
            table()->activateRow(*ip);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        QList<QLabel *> labels;
        for (QLabel *label : widget()->findChildren<QLabel *>()) {
            if (label->isVisibleTo(widget()) && !label->text().trimmed().isEmpty())
                labels.append(label);
        }
        std::sort(labels.begin(), labels.end(), [this](QLabel *a, QLabel *b) {
            const QPoint pa = a->mapTo(widget(), QPoint(0, 0));
            const QPoint pb = b->mapTo(widget(), QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        QStringList texts;
        for (QLabel *label : std::as_const(labels))
            texts.append(label->text().trimmed());
        return texts.join(QStringLiteral(", "));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<TableViewCell *>(widget())->isSelected();
        return s;
    }

private:
    TableView *table() const
    {
        for (QWidget *w = widget()->parentWidget(); w; w = w->parentWidget()) {
            if (auto *t = qobject_cast<TableView *>(w))
                return t;
        }
        return nullptr;
    }
};

class AlertAccessible : public QAccessibleWidget
{
public:
    explicit AlertAccessible(AlertView *alert) : QAccessibleWidget(alert, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override
    {
        auto *alert = static_cast<AlertView *>(widget());
        if (t == QAccessible::Name)
            return alert->title();
        if (t == QAccessible::Description)
            return alert->message();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *kitFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *bar = qobject_cast<TabBar *>(object))
        return new TabBarAccessible(bar);
    if (auto *cell = qobject_cast<TableViewCell *>(object))
        return new CellAccessible(cell);
    if (auto *table = qobject_cast<TableView *>(object))
        return new QAccessibleWidget(table, QAccessible::List);
    if (auto *alert = qobject_cast<AlertView *>(object))
        return new AlertAccessible(alert);
    return nullptr;
}

} // namespace

namespace Accessibility {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(kitFactory);
}

void announceAlert(QWidget *alert)
{
    QAccessibleEvent event(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace Accessibility
