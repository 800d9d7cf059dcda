#pragma once

#include <QList>
#include <QString>

// What to fetch: every row of an entity whose attributes equal the given texts exactly (a null text matches
// an unset attribute), optionally sorted; unsorted rows come in insertion order.
class FetchRequest
{
public:
    struct Equality
    {
        QString attribute;
        QString value;
    };
    struct SortDescriptor
    {
        QString attribute;
        bool ascending = true;
    };

    explicit FetchRequest(const QString &entityName) : m_entityName(entityName) {}

    FetchRequest &where(const QString &attribute, const QString &value)
    {
        m_predicate.append({attribute, value});
        return *this;
    }
    FetchRequest &sortedBy(const QString &attribute, bool ascending = true)
    {
        m_sortDescriptors.append({attribute, ascending});
        return *this;
    }

    QString entityName() const { return m_entityName; }
    const QList<Equality> &predicate() const { return m_predicate; }
    const QList<SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    // "key = \"a\" AND kind = \"0\"", for log lines.
    QString predicateText() const;

private:
    QString m_entityName;
    QList<Equality> m_predicate;
    QList<SortDescriptor> m_sortDescriptors;
};
