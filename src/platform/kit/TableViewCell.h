#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

// A row of a table. Screens lay their own parts out in contentView(); plain rows use the text label, the
// detail label and the image view. Rows are reused by their reuse identifier as the table scrolls.
class TableViewCell : public QWidget
{
    Q_OBJECT
public:
    enum class Style
    {
        Default,
        Subtitle,
        Value1
    };
    enum class SelectionStyle
    {
        None,
        Blue,
        Gray
    };
    enum class AccessoryType
    {
        None,
        DisclosureIndicator,
        Checkmark
    };

    explicit TableViewCell(const QString &reuseIdentifier, QWidget *parent = nullptr);
    TableViewCell(Style style, const QString &reuseIdentifier, QWidget *parent = nullptr);

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    QWidget *contentView() const { return m_contentView; }
    QLabel *textLabel();
    QLabel *detailTextLabel();
    QLabel *imageView();

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style) { m_selectionStyle = style; }
    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);
    QWidget *accessoryView() const { return m_accessoryView; }
    // Takes ownership; replaces the accessory type's drawing.
    void setAccessoryView(QWidget *view);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // Called before the table hands the row out again.
    virtual void prepareForReuse() {}

    // Set by the table: rounded ends for the first and last rows of a grouped section.
    void setGroupedPosition(bool grouped, bool first, bool last);
    void setEditingControls(bool editing, bool deleteConfirmation);
    bool isShowingDeleteConfirmation() const { return m_deleteConfirmation; }
    QRect deleteControlRect() const;
    QRect deleteButtonRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutParts();

    QString m_reuseIdentifier;
    Style m_style = Style::Default;
    QWidget *m_contentView;
    QLabel *m_textLabel = nullptr;
    QLabel *m_detailTextLabel = nullptr;
    QLabel *m_imageView = nullptr;
    QPointer<QWidget> m_accessoryView;
    SelectionStyle m_selectionStyle = SelectionStyle::Blue;
    AccessoryType m_accessoryType = AccessoryType::None;
    bool m_highlighted = false;
    bool m_selected = false;
    bool m_grouped = false;
    bool m_first = false;
    bool m_last = false;
    bool m_editing = false;
    bool m_deleteConfirmation = false;
};
