#include "TabBar.h"

#include "Accessibility.h"
#include "BarItems.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int tabWidth = 76;
constexpr int imageSize = 30;
} // namespace

TabBar::TabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tabBar"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; the arrow keys then move between the tabs.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Tabs"));
}

void TabBar::setItems(const QList<TabBarItem *> &items)
{
    for (const auto &item : m_items) {
        // Without this, an item set again would be connected twice and announce each change twice,
        // and a dropped one would still cause repaints.
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    m_items.clear();
    for (TabBarItem *item : items) {
        m_items.append(item);
        connect(item, &TabBarItem::changed, this, [this, item] {
            update();
            // The position is looked up when the change arrives, so it fits the current list.
            if (const int index = int(m_items.indexOf(item)); index >= 0)
                Accessibility::tabChanged(this, index);
        });
    }
    update();
}

// Emits nothing. An index that matches no item, such as -1, leaves every tab unlit.
void TabBar::setSelectedIndex(int index)
{
    m_selected = index;
    update();
}

QString TabBar::titleAt(int index) const
{
    const TabBarItem *item = m_items.value(index);
    return item ? item->title() : QString();
}

QString TabBar::badgeAt(int index) const
{
    const TabBarItem *item = m_items.value(index);
    return item ? item->badgeValue() : QString();
}

QString TabBar::spokenTitleAt(int index) const
{
    const TabBarItem *item = m_items.value(index);
    if (!item)
        return {};
    if (item->badgeValue().isEmpty())
        return item->title();
    // The format takes the badge text at %1: title "Download", badge "2" and format "%1 waiting"
    // give "Download, 2 waiting". With no format the bare badge text is spoken.
    const QString format = item->badgeSpokenFormat();
    const QString badge = format.isEmpty() ? item->badgeValue() : format.arg(item->badgeValue());
    return QStringLiteral("%1, %2").arg(item->title(), badge);
}

QRect TabBar::tabRect(int index) const
{
    const int count = int(m_items.size());
    // Tabs sit side by side in the middle of the bar, as on a tablet.
    const int spacing = 16;
    // Three tabs take 3 * 76 + 2 * 16 = 260, so in a bar 768 wide they start at 254, 346 and 438.
    const int total = count * tabWidth + qMax(0, count - 1) * spacing;
    const int left = (width() - total) / 2;
    return QRect(left + index * (tabWidth + spacing), 0, tabWidth, height);
}

QRect TabBar::badgeRect(int index) const
{
    if (index < 0 || index >= m_items.size() || !m_items.at(index) ||
        m_items.at(index)->badgeValue().isEmpty())
        return {};
    const QRect tab = tabRect(index);
    // Size and weight must match the badge font in paintEvent(), or the text would not fit the
    // measured pill.
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    const int textWidth = QFontMetrics(f).horizontalAdvance(m_items.at(index)->badgeValue());
    // The minimum equals the badge's height, so a short text gives a circle and a longer one a
    // pill: text 20 wide gives 32.
    const int w = qMax(22, textWidth + 12);
    const int imageRight = tab.center().x() + imageSize / 2;
    // The badge overlaps the image's right side by about 8 pixels.
    return QRect(imageRight - 8, 1, w, 22);
}

void TabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, height);
    bg.setColorAt(0, QColor(60, 60, 60));
    bg.setColorAt(0.5, QColor(25, 25, 25));
    bg.setColorAt(1, QColor(5, 5, 5));
    p.fillRect(rect(), bg);

    for (int i = 0; i < m_items.size(); ++i) {
        TabBarItem *item = m_items.at(i);
        if (!item)
            continue;
        const QRect tab = tabRect(i);
        const bool selected = i == m_selected;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(tab).adjusted(2, 2, -2, -2), 4, 4);
            p.fillPath(path, QColor(255, 255, 255, 38));
        }
        const QRect imageRect(tab.center().x() - imageSize / 2, 4, imageSize, imageSize);
        if (!item->image().isNull()) {
            // The image is a shape: grey when idle, lit blue when selected.
            QPixmap tinted(item->image().size());
            // Taking over the ratio makes the copy below map pixel to pixel on high-density
            // images.
            tinted.setDevicePixelRatio(item->image().devicePixelRatio());
            tinted.fill(Qt::transparent);
            QPainter tp(&tinted);
            tp.drawPixmap(0, 0, item->image());
            // SourceIn keeps the alpha already drawn and replaces the colour, so only the image's
            // shape is tinted.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), selected ? QColor(70, 160, 255) : QColor(150, 150, 150));
            tp.end();
            p.drawPixmap(imageRect, tinted);
        }
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(selected ? Qt::white : QColor(160, 160, 160));
        p.drawText(QRect(tab.left(), 35, tab.width(), 13), Qt::AlignCenter, item->title());

        // Drawn last, so the badge lies over the image.
        const QRect badge = badgeRect(i);
        if (!badge.isNull()) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
            p.fillPath(pill, QColor(220, 20, 20));
            p.setPen(QPen(Qt::white, 2));
            p.drawPath(pill);
            QFont bf = font();
            bf.setPixelSize(13);
            bf.setBold(true);
            p.setFont(bf);
            p.drawText(badge, Qt::AlignCenter, item->badgeValue());
        }
    }
}

void TabBar::keyPressEvent(QKeyEvent *event)
{
    const int count = int(m_items.size());
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    if (event->key() == Qt::Key_Left && m_selected > 0)
        activate(m_selected - 1);
    else if (event->key() == Qt::Key_Right && m_selected + 1 < count)
        activate(m_selected + 1);
    else if (!arrow)
        QWidget::keyPressEvent(event);
    // The screen that comes into view may take the keyboard as it appears; it stays here, for the next key.
    if (arrow && !hasFocus())
        setFocus(Qt::TabFocusReason);
}

void TabBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the release position counts, and the gaps between tabs report nothing.
    for (int i = 0; i < m_items.size(); ++i) {
        if (tabRect(i).contains(event->position().toPoint())) {
            emit tabTapped(i);
            return;
        }
    }
}
