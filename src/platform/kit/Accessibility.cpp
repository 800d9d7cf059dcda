/*
 * Gives Qt's accessibility layer descriptions of custom widgets that its stock interfaces would
 * not describe well. Once installed, a single factory looks at a widget's type and wraps it in a
 * matching interface, which reads names, states and actions live from the widget instead of
 * copying them. Tabs are the exception: they are not widgets, so the tab bar's interface makes and
 * owns theirs. The functions at the end are for the widgets' side: they install the factory and
 * send the events that tell a screen reader something has changed.
 */
#include "Accessibility.h"

#include "ActionSheet.h"
#include "AlertView.h"
#include "BarItems.h"
#include "SegmentedControl.h"
#include "TabBar.h"
#include "TableView.h"
#include "TableViewCell.h"

#include <QAbstractSlider>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace {

class TabBarAccessible;

// These strings serve as identifiers: actionNames() hands them out and doAction() compares against
// them, so they stay untranslated. The translated wording comes from localizedActionDescription().
QString deleteAction() { return QStringLiteral("Delete"); }
QString confirmDeleteAction() { return QStringLiteral("Confirm Delete"); }
QString cancelDeleteAction() { return QStringLiteral("Cancel Delete"); }

// One tab of the bar: it has no widget of its own, so it lives as long as the bar's interface.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabAccessible(TabBar *bar, int index) : m_bar(bar), m_index(index) {}

    // Checked against the bar's current count, because an interface made for a tab stays
    // registered when the bar later has fewer tabs. The members below that read the tab test this
    // first.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    // With no object behind a tab, Qt cannot find or make its interface through the factory;
    // TabBarAccessible::child() registers it by hand.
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
            return m_bar->spokenTitleAt(m_index);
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
        // Accessibility wants screen coordinates, while tabRect() is relative to the bar. Only the
        // corner is moved: a tab at (80, 0) sized 80x49, in a bar whose corner is at (100, 600) on
        // the screen, gives (180, 600) sized 80x49.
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
        // The cast to the base is needed before the pointer becomes void *: the action base sits
        // at another address than the start of the object, and the caller converts the pointer
        // straight back to that type.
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
    // Becomes null when the bar is destroyed, which makes isValid() false instead of leaving a
    // dangling pointer.
    QPointer<TabBar> m_bar;
    int m_index;
};

class TabBarAccessible : public QAccessibleWidget
{
public:
    explicit TabBarAccessible(TabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    // The tab interfaces were registered without an object, so no object's destruction would
    // remove them. Deleting them by id frees them and takes them out of Qt's registry.
    ~TabBarAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Counts the bar's tabs, not the interfaces made so far, as those are made on demand.
    int childCount() const override { return bar()->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // Fills the list up to the index asked for, so that a position in it is always the tab's
        // index. With an empty list, child(2) makes tabs 0, 1 and 2; a later child(1) reuses the
        // one already there. Entries are not removed when the bar shrinks, and serve again if it
        // grows back.
        while (m_tabs.size() <= index) {
            auto *tab = new TabAccessible(bar(), int(m_tabs.size()));
            m_tabs.append(QAccessible::registerAccessibleInterface(tab));
        }
        return QAccessible::accessibleInterface(m_tabs.at(index));
    }
    // Searches only the interfaces already made; one that child() never gave out cannot be ours,
    // so it yields -1.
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
        // The point arrives in screen coordinates and tabRect() is in the bar's, so it is
        // converted first. Between tabs or outside them the answer is null.
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < bar()->count(); ++i) {
            if (bar()->tabRect(i).contains(local))
                return child(i);
        }
        return nullptr;
    }

private:
    TabBar *bar() const { return static_cast<TabBar *>(widget()); }
    // Registered ids by tab index. Mutable because child() is const in Qt's interface, yet adds to
    // the list.
    mutable QList<QAccessible::Id> m_tabs;
};

// A row reads as its texts, in the order they are laid out.
class CellAccessible : public QAccessibleWidget
{
public:
    explicit CellAccessible(TableViewCell *cell) : QAccessibleWidget(cell, QAccessible::ListItem) {}

    // Outside edit mode a row is pressed; in edit mode an editable row is deleted in the pointer's two
    // steps: "Delete" shows its Delete button, then "Confirm Delete" deletes it (or "Cancel Delete").
    QStringList actionNames() const override
    {
        TableView *t = table();
        if (!t)
            return {};
        if (!t->isEditing())
            return {pressAction()};
        const auto ip = t->indexPathForCell(static_cast<TableViewCell *>(widget()));
        if (!ip || !t->isRowEditable(*ip))
            return {};
        if (t->isShowingDeleteConfirmation(*ip))
            return {confirmDeleteAction(), cancelDeleteAction()};
        return {deleteAction()};
    }
    void doAction(const QString &name) override
    {
        TableView *t = table();
        const auto ip = t ? t->indexPathForCell(static_cast<TableViewCell *>(widget())) : std::nullopt;
        // Tests the name against what the row offers at this moment, so a name kept from an
        // earlier state does nothing. For instance, "Confirm Delete" is refused until "Delete" has
        // brought up the row's button, and "Press" is refused once the table is in edit mode.
        if (!ip || !actionNames().contains(name))
            return;
        if (name == pressAction())
            t->activateRow(*ip);
        else if (name == deleteAction())
            t->setDeleteConfirmationRow(*ip);
        else if (name == confirmDeleteAction())
            t->commitDeleteAtIndexPath(*ip);
        else if (name == cancelDeleteAction())
            t->setDeleteConfirmationRow(std::nullopt);
    }
    QString localizedActionDescription(const QString &name) const override
    {
        if (name == deleteAction())
            return QAccessibleWidget::tr("Shows the row's Delete button");
        if (name == confirmDeleteAction())
            return QAccessibleWidget::tr("Deletes the row");
        if (name == cancelDeleteAction())
            return QAccessibleWidget::tr("Takes the Delete button away");
        return QAccessibleWidget::localizedActionDescription(name);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        // A name set on the cell explicitly wins over the one put together from its labels.
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        QList<QLabel *> labels;
        for (QLabel *label : widget()->findChildren<QLabel *>()) {
            // Visibility is asked relative to the cell: a label hidden inside it is left out, but
            // a cell that is itself hidden still has its full name.
            if (label->isVisibleTo(widget()) && !label->text().trimmed().isEmpty())
                labels.append(label);
        }
        // Labels may be nested in other widgets, so their corners are mapped to the cell before
        // comparing. Top to bottom comes first, and left to right decides only between equal tops:
        // labels at (60, 30), (200, 8) and (60, 8) are read as (60, 8), (200, 8), (60, 30).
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
        // Climbs through whatever widgets stand between the cell and its table. A cell outside a
        // table gets null, and then offers no actions.
        for (QWidget *w = widget()->parentWidget(); w; w = w->parentWidget()) {
            if (auto *t = qobject_cast<TableView *>(w))
                return t;
        }
        return nullptr;
    }
};

// Splits an alert in two for the reader: the title is its name and the message its description.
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
            return alert->message().trimmed();
        return QAccessibleWidget::text(t);
    }
};

// A sheet of choices: a dialog named by its title, its buttons inside.
class ActionSheetAccessible : public QAccessibleWidget
{
public:
    explicit ActionSheetAccessible(ActionSheet *sheet) : QAccessibleWidget(sheet, QAccessible::Dialog) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<ActionSheet *>(widget())->title();
        return QAccessibleWidget::text(t);
    }
};

// One segment of a segmented control: a choice of one among several, as radio buttons are, not a check box.
class SegmentAccessible : public QAccessibleWidget
{
public:
    explicit SegmentAccessible(QPushButton *segment) : QAccessibleWidget(segment, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
        // The base class knows only a plain widget and would not look at the button's text, so the
        // text is supplied here unless an explicit name was set.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // click() takes the same path as a user's click, so the button's signals fire and whatever
        // listens to them follows.
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
};

// Key of the dynamic property through which setSpokenValue() passes the text to SliderAccessible;
// both sides must use the same one.
const char spokenValueProperty[] = "spokenValue";

// A slider whose screen may give its value as text: what the number stands for (a time, say).
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SliderAccessible(QAbstractSlider *slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        // Other types go to the base, which keeps the action interface it provides available.
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        const QString spoken = widget()->property(spokenValueProperty).toString();
        if (t == QAccessible::Value)
            return spoken.isEmpty() ? QString::number(slider()->value()) : spoken;
        // The AT-SPI bridge hands on numbers only for a value: the description carries the text.
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return spoken;
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->value(); }
    // The slider itself holds the number within its minimum and maximum, so a reader's request
    // beyond the end stops at the end.
    void setCurrentValue(const QVariant &value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    QAbstractSlider *slider() const { return static_cast<QAbstractSlider *>(widget()); }
};

// Called by Qt when an object's interface is first needed; Qt then owns what is returned. The
// class name is ignored in favour of casts, which also match subclasses. Null leaves the object to
// Qt's other factories.
QAccessibleInterface *kitFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // Only buttons sitting directly in a segmented control become segments; other push buttons
    // keep Qt's own interface.
    if (auto *segment = qobject_cast<QPushButton *>(object);
        segment && qobject_cast<SegmentedControl *>(segment->parentWidget()))
        return new SegmentAccessible(segment);
    if (auto *bar = qobject_cast<TabBar *>(object))
        return new TabBarAccessible(bar);
    // Scroll bars are abstract sliders too, and are excluded so that they keep Qt's own interface.
    if (auto *slider = qobject_cast<QAbstractSlider *>(object); slider && !qobject_cast<QScrollBar *>(slider))
        return new SliderAccessible(slider);
    if (auto *cell = qobject_cast<TableViewCell *>(object))
        return new CellAccessible(cell);
    if (auto *table = qobject_cast<TableView *>(object))
        return new QAccessibleWidget(table, QAccessible::List);
    if (auto *alert = qobject_cast<AlertView *>(object))
        return new AlertAccessible(alert);
    if (auto *sheet = qobject_cast<ActionSheet *>(object))
        return new ActionSheetAccessible(sheet);
    return nullptr;
}

} // namespace

namespace Accessibility {

// Repeated calls do nothing. Call it before interfaces are asked for, since Qt keeps the one it
// has already made for a widget.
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

void setSpokenValue(QAbstractSlider *slider, const QString &text)
{
    // Stops on unchanged text, so a slider updated many times within the same spoken value, say
    // "1:05", sends one event and not a stream of them.
    if (!slider || slider->property(spokenValueProperty).toString() == text)
        return;
    // Stored even when no reader is active, so that one started later finds the current text.
    slider->setProperty(spokenValueProperty, text);
    if (!QAccessible::isActive())
        return;
    // Announced as a description change because SliderAccessible gives the text out as the
    // description.
    QAccessibleEvent event(slider, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void tabChanged(TabBar *bar, int index)
{
    // Only a screen reader that listens needs the tab interfaces made.
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *barInterface = QAccessible::queryAccessibleInterface(bar);
    // child() makes the tab's interface if needed and returns null for an index outside the bar,
    // in which case no event is sent. The event is built from the interface, as a tab has no
    // object to name.
    if (QAccessibleInterface *tab = barInterface ? barInterface->child(index) : nullptr) {
        QAccessibleEvent event(tab, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace Accessibility
