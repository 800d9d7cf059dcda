/*
 * Keeps a row of checkable buttons in an exclusive group whose ids equal the segment positions. A
 * click passes through the group's idClicked to valueChanged, filtered by m_lastSelected, which
 * setSelectedSegmentIndex() keeps in step with changes made by code. Titles live only in the
 * buttons, so items() reads them back from there.
 */
#include "SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_group(new QButtonGroup(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group->setExclusive(true);
    // idClicked comes from the user only; a program change of the checked button does not send it.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Clicking the segment that is already checked also sends idClicked; comparing with the
        // last selection keeps that from being reported as a change.
        if (id != m_lastSelected) {
            m_lastSelected = id;
            emit valueChanged(id);
        }
    });
}

SegmentedControl::SegmentedControl(const QStringList &items, QWidget *parent) : SegmentedControl(parent)
{
    setItems(items);
}

QStringList SegmentedControl::items() const
{
    QStringList titles;
    for (const QPushButton *b : m_buttons)
        titles.append(b->text());
    return titles;
}

void SegmentedControl::setItems(const QStringList &items)
{
    for (QPushButton *b : std::as_const(m_buttons)) {
        m_group->removeButton(b);
        // Deletion waits for the event loop, so a button whose click led here is not destroyed
        // while its handler still runs.
        b->deleteLater();
    }
    m_buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QPushButton(items.at(i), this);
        b->setObjectName(QStringLiteral("segment%1").arg(i));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The id must be the position, since checkedId() and idClicked are used directly as
        // segment indexes.
        m_group->addButton(b, i);
        m_layout->addWidget(b);
        m_buttons.append(b);
    }
    restyle();
    setSelectedSegmentIndex(m_buttons.isEmpty() ? -1 : 0);
}

QString SegmentedControl::titleForSegmentAtIndex(int index) const
{
    const QPushButton *b = m_buttons.value(index);
    return b ? b->text() : QString();
}

void SegmentedControl::setTitleForSegmentAtIndex(const QString &title, int index)
{
    if (QPushButton *b = m_buttons.value(index))
        b->setText(title);
}

int SegmentedControl::selectedSegmentIndex() const
{
    return m_group->checkedId();
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    // value() gives null for an index out of range, so -1, or 5 in a row of three, clears the
    // selection.
    if (QPushButton *b = m_buttons.value(index)) {
        b->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group keeps one button checked; step out of it to clear the selection.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    m_lastSelected = selectedSegmentIndex();
}

// Styles depend on position, so they are set again whenever the row is rebuilt. Only the first
// segment draws a left border, which keeps neighbours from showing a double line. Of three
// segments the first is rounded on the left, the middle not at all, the last on the right; a
// single one is rounded on both sides.
void SegmentedControl::restyle()
{
    const int last = int(m_buttons.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const QString left = i == 0 ? QStringLiteral("6px") : QStringLiteral("0px");
        const QString right = i == last ? QStringLiteral("6px") : QStringLiteral("0px");
        m_buttons.at(i)->setStyleSheet(
            QStringLiteral(
                "QPushButton { color: rgb(0,90,200); background: white; font-size: 14px;"
                " border: 1px solid rgb(0,90,200); border-left-width: %1;"
                " border-top-left-radius: %2; border-bottom-left-radius: %2;"
                " border-top-right-radius: %3; border-bottom-right-radius: %3; padding: 4px 12px; }"
                "QPushButton:checked { color: white; background: rgb(0,90,200); }")
                .arg(i == 0 ? QStringLiteral("1px") : QStringLiteral("0px"), left, right));
    }
}
