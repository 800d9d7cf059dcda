#include "ListsongTableViewCell.h"

#include "ui_ListsongTableViewCell.h"

#include <QPalette>

const QString ListsongTableViewCell::reuseIdentifier = QStringLiteral("ListsongTableViewCell");

ListsongTableViewCell::ListsongTableViewCell(QWidget *parent)
    : TableViewCell(reuseIdentifier, parent), ui(std::make_unique<Ui::ListsongTableViewCell>()),
      m_form(new QWidget(contentView()))
{
    ui->setupUi(m_form);
    setSelectionStyle(SelectionStyle::Gray);
    m_form->setGeometry(contentView()->rect());
    m_form->show();
}

ListsongTableViewCell::~ListsongTableViewCell() = default;

QLabel *ListsongTableViewCell::sttFile() const
{
    return ui->sttFile;
}

QLabel *ListsongTableViewCell::nameFile() const
{
    return ui->nameFile;
}

QLabel *ListsongTableViewCell::timeFile() const
{
    return ui->timeFile;
}

QLabel *ListsongTableViewCell::sizeFile() const
{
    return ui->sizeFile;
}

QWidget *ListsongTableViewCell::backgroundColor() const
{
    return ui->backgroundColor;
}

void ListsongTableViewCell::setBackgroundViewColour(const QColor &colour)
{
    m_colour = colour;
    QWidget *back = ui->backgroundColor;
    // Under a window style sheet a palette colour is not drawn, so the colour is given as a rule.
    back->setAttribute(Qt::WA_StyledBackground, colour.isValid());
    back->setStyleSheet(colour.isValid()
                            ? QStringLiteral("QWidget#backgroundColor { background: %1; }").arg(colour.name())
                            : QString());
    back->update();
}

void ListsongTableViewCell::prepareForReuse()
{
    setBackgroundViewColour(QColor());
}

void ListsongTableViewCell::resizeEvent(QResizeEvent *event)
{
    TableViewCell::resizeEvent(event);
    m_form->setGeometry(contentView()->rect());
}
