#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One entity of a model: its name, its text attributes in declared order, and the attribute sets to index.
struct EntityDescription
{
    QString name;
    QStringList attributes;
    QList<QStringList> indexes;
    QHash<QString, int> attributeIndex;

    int indexOf(const QString &attribute) const { return attributeIndex.value(attribute, -1); }
};
