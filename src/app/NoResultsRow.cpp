/*
 * Builds and fills the label for a search without results: the text is set in both placeholder
 * rows, but shown in one.
 */
#include "NoResultsRow.h"

#include <QFont>
#include <QLabel>

QLabel *NoResultsRow::makeLabel(QWidget *contentView)
{
    auto *label = new QLabel(contentView);
    label->setObjectName(QStringLiteral("noResults"));
    label->setGeometry(0, 0, 280, 37);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(true);
    font.setPointSize(14);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: grey; background: transparent;"));
    return label;
}

void NoResultsRow::show(QLabel *label, int row)
{
    label->setText(QStringLiteral("No Results"));
    // Rows count from 0, so row 0 stays blank above the message.
    label->setVisible(row == 1);
}
