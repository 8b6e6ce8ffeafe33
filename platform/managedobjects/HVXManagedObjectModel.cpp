/*
 * Looks up entities, attributes and relationships by name and works out where a relationship is
 * stored: in a column of one side's table or in a join table. Either side of a pair may ask, so
 * ties are settled by comparing names, which gives both the same answer. The pointers returned
 * lead into the description's or model's own lists and must not outlive them.
 */
#include "HVXManagedObjectModel.h"

#include <utility>

HVXEntityDescription::HVXEntityDescription(QString name, QList<HVXAttributeDescription> attributes,
                                           QList<HVXRelationshipDescription> relationships,
                                           Factory factory)
    : m_name(std::move(name)),
      m_attributes(std::move(attributes)),
      m_relationships(std::move(relationships)),
      m_factory(std::move(factory)) {
    // Of attributes sharing a name the first one wins; the index holds positions in m_attributes,
    // so the two must stay in step.
    for (qsizetype i = 0; i < m_attributes.size(); ++i) {
        if (!m_attributeIndex.contains(m_attributes[i].name)) {
            m_attributeIndex.insert(m_attributes[i].name, i);
        }
    }
}

const HVXAttributeDescription* HVXEntityDescription::attribute(const QString& name) const {
    const qsizetype index = attributeIndex(name);
    return index < 0 ? nullptr : &m_attributes[index];
}

const HVXRelationshipDescription* HVXEntityDescription::relationship(const QString& name) const {
    for (const HVXRelationshipDescription& relationship : m_relationships) {
        if (relationship.name == name) return &relationship;
    }
    return nullptr;
}

HVXManagedObjectModel::HVXManagedObjectModel(int version, QList<HVXEntityDescription> entities)
    : m_version(version), m_entities(std::move(entities)) {}

const HVXEntityDescription* HVXManagedObjectModel::entity(const QString& name) const {
    for (const HVXEntityDescription& entity : m_entities) {
        if (entity.name() == name) return &entity;
    }
    return nullptr;
}

const HVXRelationshipDescription* HVXManagedObjectModel::inverse(
    const HVXEntityDescription&, const HVXRelationshipDescription& relationship) const {
    const HVXEntityDescription* destination = entity(relationship.destinationEntity);
    return destination ? destination->relationship(relationship.inverseName) : nullptr;
}

bool HVXManagedObjectModel::storesForeignKey(const HVXEntityDescription& entity,
                                             const HVXRelationshipDescription& relationship) const {
    if (relationship.isToMany) return false;
    const HVXRelationshipDescription* other = inverse(entity, relationship);
    // With no inverse, or a to-many one, only this side can hold the link in a single column.
    if (!other || other->isToMany) return true;
    // One-to-one: between "Song" and "Lyrics", "Song" sorts later and gets the column; asked from
    // "Lyrics" the same test gives false, so the link is stored once.
    return entity.name() > relationship.destinationEntity;
}

QString HVXManagedObjectModel::joinTable(const HVXEntityDescription& entity,
                                         const HVXRelationshipDescription& relationship,
                                         bool* isSource) const {
    // Both sides compare the same two strings with the roles swapped. "Playlist.songs" sorts
    // before "Song.playlists", so Playlist is the source and the table is "Playlist_songs"; asked
    // from Song, isSource is false and the destination's names give that table again.
    const QString mine = entity.name() + QLatin1Char('.') + relationship.name;
    const QString theirs =
        relationship.destinationEntity + QLatin1Char('.') + relationship.inverseName;
    *isSource = mine < theirs;
    return *isSource ? entity.name() + QLatin1Char('_') + relationship.name
                     : relationship.destinationEntity + QLatin1Char('_') + relationship.inverseName;
}
