#include "ListsongTableViewCell.h"

#include "ui_ListsongTableViewCell.h"

#include <QLabel>
#include <QPalette>
#include <cmath>

namespace {
// The style a label has in the form, kept while a highlight recolours it.
constexpr char formStyleProperty[] = "formStyleSheet";
} // namespace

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
    // The row's texts keep a readable contrast on whatever highlight they stand on.
    for (QLabel *label : {ui->sttFile, ui->nameFile, ui->timeFile, ui->sizeFile}) {
        if (!label->property(formStyleProperty).isValid())
            label->setProperty(formStyleProperty, label->styleSheet());
        const QString formStyle = label->property(formStyleProperty).toString();
        label->setStyleSheet(
            colour.isValid() ? formStyle + QStringLiteral(" color: %1;").arg(readableTextOn(colour).name())
                             : formStyle);
    }
}

QColor ListsongTableViewCell::readableTextOn(const QColor &background)
{
    // WCAG relative luminance: black text is the more readable on any background lighter than this.
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(background.redF()) + 0.7152 * linear(background.greenF()) +
                             0.0722 * linear(background.blueF());
    return luminance > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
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
