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
    back->setAutoFillBackground(colour.isValid());
    if (colour.isValid()) {
        QPalette palette = back->palette();
        palette.setColor(QPalette::Window, colour);
        back->setPalette(palette);
    }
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
