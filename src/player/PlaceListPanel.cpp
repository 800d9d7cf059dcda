/*
 * Builds a framed overlay with a title, a Done button and a list of text rows, optionally with a
 * Delete button on each. The owner fills it through setRows and shows it with showBelow or
 * showOver; clicks come back as signals carrying the row number. The panel does not remove a row
 * or move the current mark in answer to a click: the owner changes its own data and calls setRows
 * again, which rebuilds the list.
 */
#include "PlaceListPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int rowHeight = 44;
} // namespace

PlaceListPanel::PlaceListPanel(const QString &title, QWidget *parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("PlaceListPanel { background: white; }"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("placeListTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    m_title->setFont(bold);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("placeListDone"));
    m_done->setAccessibleName(QStringLiteral("Done"));
    header->addWidget(m_title, 1);
    header->addWidget(m_done);
    layout->addLayout(header);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("placeList"));
    m_list->setAccessibleName(title);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_list, 1);
    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    layout->addWidget(m_empty);
    connect(m_done, &QPushButton::clicked, this, &QWidget::hide);
    // The row number is looked up at click time from the item itself.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { emit chosen(m_list->row(item)); });
    hide();
}

void PlaceListPanel::setRows(const QStringList &rows, int current, bool deletable)
{
    // Clearing the list also discards the row widgets, so the pointers to the old Delete buttons
    // have to go with it.
    m_list->clear();
    m_deleteButtons.clear();
    // Kept as passed, without a range check; an index outside the rows marks nothing and is not
    // scrolled to.
    m_current = current;
    for (int i = 0; i < rows.size(); ++i) {
        // Giving the list as parent appends the item, so list row i holds rows[i].
        auto *item = new QListWidgetItem(rows.at(i), m_list);
        item->setSizeHint(QSize(0, rowHeight));
        if (i == current) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            item->setBackground(QColor(238, 238, 238));
        }
        if (deletable) {
            // The row's text stays the item's own (read by screen readers); the button sits at its end.
            auto *cell = new QWidget;
            auto *row = new QHBoxLayout(cell);
            row->setContentsMargins(0, 0, 6, 0);
            row->addStretch(1);
            auto *remove = new QPushButton(QStringLiteral("Delete"), cell);
            remove->setObjectName(QStringLiteral("placeDelete"));
            remove->setAccessibleName(QStringLiteral("Delete %1").arg(rows.at(i)));
            remove->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #d33; border: none;"
                                                 " border-radius: 4px; padding: 4px 10px; }"));
            row->addWidget(remove);
            // The captured index stays right as long as rows change only through setRows, which
            // makes new buttons.
            connect(remove, &QPushButton::clicked, this, [this, i] { emit deleteRequested(i); });
            m_list->setItemWidget(item, cell);
            m_deleteButtons.append(remove);
        }
    }
    // The empty text is read here, so setEmptyText has to come before setRows to take effect on an
    // empty list.
    m_empty->setVisible(rows.isEmpty() && !m_empty->text().isEmpty());
    if (current >= 0 && current < rows.size())
        m_list->scrollToItem(m_list->item(current));
}

void PlaceListPanel::setEmptyText(const QString &text)
{
    m_empty->setText(text);
}

int PlaceListPanel::rowCount() const
{
    return m_list->count();
}

QString PlaceListPanel::rowText(int row) const
{
    const QListWidgetItem *item = m_list->item(row);
    return item ? item->text() : QString();
}

QPushButton *PlaceListPanel::deleteButton(int row) const
{
    // An index out of range gives null, and so does any row of a list that is not deletable, as no
    // buttons were stored.
    return m_deleteButtons.value(row);
}

void PlaceListPanel::showBelow(int top)
{
    // Without a parent nothing happens. In a parent of 400 by 600, a top of 50 gives the area from
    // y 50 with height 550.
    if (QWidget *parent = parentWidget())
        showOver(QRect(0, top, parent->width(), parent->height() - top));
}

void PlaceListPanel::showOver(const QRect &area)
{
    setGeometry(area);
    show();
    // Siblings created after the panel would otherwise be drawn over it.
    raise();
}
