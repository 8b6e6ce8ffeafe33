#pragma once
/*
 * The entity model of a managed-object store: entities with typed attributes and relationships
 * (with inverses and delete rules), declared in code, and a factory per entity that makes the
 * entity's own class. The SQLite store derives its tables from it:
 * - one table per entity, named after it, with the column Z_PK and one column per attribute;
 * - a to-one relationship whose inverse is to-many is a column holding the destination's Z_PK;
 *   of a one-to-one pair, the entity whose name sorts later holds the column;
 * - a many-to-many pair is a join table "<Entity>_<relationship>" of the side whose
 *   "<Entity>.<relationship>" sorts first, with the columns "source" and "destination".
 */
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class HVXManagedObject;

enum class HVXAttributeType {
    String,
    Integer16,
    Integer32,
    Integer64,
    Float,
    Double,
    Boolean,
    Date,
    Binary,
    // An archived object (platform/foundation/HVXKeyedArchive), decoded on first access.
    Transformable,
};

enum class HVXDeleteRule { Nullify, Cascade };

struct HVXAttributeDescription {
    QString name;
    HVXAttributeType type;
};

struct HVXRelationshipDescription {
    QString name;
    QString destinationEntity;
    QString inverseName;
    bool isToMany = false;
    HVXDeleteRule deleteRule = HVXDeleteRule::Nullify;
};

class HVXManagedObjectModel;

class HVXEntityDescription {
public:
    using Factory = std::function<std::shared_ptr<HVXManagedObject>()>;

    HVXEntityDescription(QString name, QList<HVXAttributeDescription> attributes,
                         QList<HVXRelationshipDescription> relationships, Factory factory);

    const QString& name() const { return m_name; }
    const QList<HVXAttributeDescription>& attributes() const { return m_attributes; }
    const QList<HVXRelationshipDescription>& relationships() const { return m_relationships; }
    const HVXAttributeDescription* attribute(const QString& name) const;
    // The attribute's position in attributes(); -1 for none.
    qsizetype attributeIndex(const QString& name) const { return m_attributeIndex.value(name, -1); }
    const HVXRelationshipDescription* relationship(const QString& name) const;
    std::shared_ptr<HVXManagedObject> makeObject() const { return m_factory(); }

private:
    QString m_name;
    QList<HVXAttributeDescription> m_attributes;
    QHash<QString, qsizetype> m_attributeIndex;
    QList<HVXRelationshipDescription> m_relationships;
    Factory m_factory;
};

class HVXManagedObjectModel {
public:
    // `version` identifies the schema; the store keeps it in PRAGMA user_version.
    HVXManagedObjectModel(int version, QList<HVXEntityDescription> entities);

    int version() const { return m_version; }
    const QList<HVXEntityDescription>& entities() const { return m_entities; }
    const HVXEntityDescription* entity(const QString& name) const;

    // The inverse of a relationship, or nullptr.
    const HVXRelationshipDescription* inverse(const HVXEntityDescription& entity,
                                              const HVXRelationshipDescription& relationship) const;
    // Whether this to-one relationship is stored as a column of the entity's table.
    bool storesForeignKey(const HVXEntityDescription& entity,
                          const HVXRelationshipDescription& relationship) const;
    // For a many-to-many relationship: its join table, and whether this side is the "source".
    QString joinTable(const HVXEntityDescription& entity,
                      const HVXRelationshipDescription& relationship, bool* isSource) const;

private:
    int m_version;
    QList<HVXEntityDescription> m_entities;
};
