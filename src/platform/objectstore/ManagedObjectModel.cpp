/*
 * Reads the entity model from JSON and answers lookups by entity name. loadFromFile only fetches
 * the bytes; loadFromJson checks names, attributes and indexes, and builds the list and the
 * version hash in one pass. Both are held in locals until the whole document has passed, so a
 * failed load leaves the earlier model in place.
 */
#include "ManagedObjectModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

// Names become table and column names; keep them plain so that quoting is all they need. A leading
// underscore is reserved for the store's own columns.
bool isPlainName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

// Returns false in every case, so that a caller can report and leave in one statement; a null
// error drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

ManagedObjectModel::ManagedObjectModel(QObject *parent) : QObject(parent) {}

QString ManagedObjectModel::resourcePath(const QString &name, const QString &type)
{
    return QStringLiteral(":/%1.%2").arg(name, type);
}

bool ManagedObjectModel::loadFromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read the model %1: %2").arg(path, file.errorString()));
    return loadFromJson(file.readAll(), error);
}

bool ManagedObjectModel::loadFromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull())
        return fail(error, QStringLiteral("the model is not valid JSON: %1").arg(parseError.errorString()));

    QList<EntityDescription> entities;
    QSet<QString> entityNames;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QJsonArray entityArray = document.object().value(QLatin1String("entities")).toArray();
    for (const QJsonValue &entityValue : entityArray) {
        const QJsonObject object = entityValue.toObject();
        EntityDescription entity;
        entity.name = object.value(QLatin1String("name")).toString();
        if (!isPlainName(entity.name) || entityNames.contains(entity.name))
            return fail(error, QStringLiteral("bad or repeated entity name \"%1\"").arg(entity.name));
        entityNames.insert(entity.name);
        // The hash takes an entity as its name and a newline, and an attribute as a space, its
        // name and a newline. Order therefore counts: swapping two attributes gives another
        // version. Indexes are not hashed, so changing them keeps the version.
        hash.addData(entity.name.toUtf8() + '\n');

        for (const QJsonValue &attributeValue : object.value(QLatin1String("attributes")).toArray()) {
            const QString attribute = attributeValue.toString();
            if (!isPlainName(attribute) || entity.attributeIndex.contains(attribute))
                return fail(
                    error,
                    QStringLiteral("bad or repeated attribute \"%1\" in %2").arg(attribute, entity.name));
            // The size before the append is the position the attribute is about to get: 0 for the
            // first, 1 for the second.
            entity.attributeIndex.insert(attribute, int(entity.attributes.size()));
            entity.attributes.append(attribute);
            hash.addData(QByteArray(" ") + attribute.toUtf8() + '\n');
        }
        if (entity.attributes.isEmpty())
            return fail(error, QStringLiteral("entity %1 has no attributes").arg(entity.name));

        // Indexes come after the attributes because each column is looked up among those already
        // read. An index without columns is dropped without an error.
        for (const QJsonValue &indexValue : object.value(QLatin1String("indexes")).toArray()) {
            QStringList columns;
            for (const QJsonValue &column : indexValue.toArray()) {
                if (entity.indexOf(column.toString()) < 0)
                    return fail(error, QStringLiteral("index of %1 names unknown attribute \"%2\"")
                                           .arg(entity.name, column.toString()));
                columns.append(column.toString());
            }
            if (!columns.isEmpty())
                entity.indexes.append(columns);
        }
        entities.append(entity);
    }
    if (entities.isEmpty())
        return fail(error, QStringLiteral("the model declares no entities"));

    m_entities = entities;
    m_versionHash = hash.result().toHex();
    return true;
}

// The pointer leads into m_entities, so it must not be kept across another successful load. An
// unknown name gives null.
const EntityDescription *ManagedObjectModel::entity(const QString &name) const
{
    for (const EntityDescription &entity : m_entities) {
        if (entity.name == name)
            return &entity;
    }
    return nullptr;
}
