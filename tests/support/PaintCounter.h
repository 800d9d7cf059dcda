#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QStringList>

// Counts the paint events widgets get while this is installed as their event filter: on one widget, or on the
// application for every widget at once.
class PaintCounter : public QObject
{
public:
    int of(const QObject *widget) const { return m_counts.value(widget); }
    int total() const
    {
        int sum = 0;
        for (int n : m_counts)
            sum += n;
        return sum;
    }
    void clear() { m_counts.clear(); }
    // "objectName count" for each widget painted, for a failure's message.
    QString report() const
    {
        QStringList parts;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key()->objectName()).arg(it.value());
        return parts.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched];
        return false;
    }

private:
    QHash<const QObject *, int> m_counts;
};
