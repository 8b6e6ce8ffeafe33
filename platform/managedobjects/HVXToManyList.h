#pragma once
/*
 * The destinations of one to-many relationship of a managed object, in the order they joined,
 * held weakly. A long list (a library's songs) also keeps each destination's position, so that
 * telling whether it holds one and taking one out cost the same however long it is: a destination
 * taken out leaves a hole, and the list closes its holes once they are half of it.
 */
#include <QHash>
#include <QList>
#include <algorithm>
#include <memory>

class HVXManagedObject;

class HVXToManyList {
public:
    using Entry = std::weak_ptr<HVXManagedObject>;

    bool contains(const HVXManagedObject* destination) const {
        if (m_entries.size() < kIndexedSize) return find(destination) >= 0;
        indexPositions();
        const qsizetype position = m_positions.value(destination, -1);
        return position >= 0 && m_entries[position].lock().get() == destination;
    }

    // The caller knows the destination is not in the list.
    void append(const std::shared_ptr<HVXManagedObject>& destination) {
        if (!destination) return;
        if (m_indexed) m_positions.insert(destination.get(), m_entries.size());
        m_entries.append(destination);
    }
    void append(const QList<Entry>& destinations) {
        for (const Entry& destination : destinations) append(destination.lock());
    }

    // Whether the destination was in the list.
    bool remove(const HVXManagedObject* destination) {
        qsizetype position = -1;
        if (m_entries.size() < kIndexedSize) {
            position = find(destination);
        } else {
            indexPositions();
            position = m_positions.value(destination, -1);
            if (position >= 0 && m_entries[position].lock().get() != destination) position = -1;
        }
        if (position < 0) return false;
        m_entries[position].reset();
        m_positions.remove(destination);
        if (++m_holes * 2 > m_entries.size()) closeHoles();
        return true;
    }

    template <class Visit>
    void forEach(Visit visit) const {
        for (const Entry& entry : m_entries) {
            if (std::shared_ptr<HVXManagedObject> destination = entry.lock()) visit(destination);
        }
    }
    qsizetype count() const {
        return std::count_if(m_entries.begin(), m_entries.end(),
                             [](const Entry& entry) { return !entry.expired(); });
    }
    // Slots, holes included: a bound for choosing the shorter of two lists.
    qsizetype capacity() const { return m_entries.size(); }

private:
    static constexpr qsizetype kIndexedSize = 32;

    qsizetype find(const HVXManagedObject* destination) const {
        for (qsizetype index = 0; index < m_entries.size(); ++index) {
            if (m_entries[index].lock().get() == destination) return index;
        }
        return -1;
    }
    void indexPositions() const {
        if (m_indexed) return;
        m_indexed = true;
        m_positions.reserve(m_entries.size());
        for (qsizetype index = 0; index < m_entries.size(); ++index) {
            if (const std::shared_ptr<HVXManagedObject> destination = m_entries[index].lock()) {
                m_positions.insert(destination.get(), index);
            }
        }
    }
    void closeHoles() {
        m_entries.removeIf([](const Entry& entry) { return entry.expired(); });
        m_holes = 0;
        m_positions.clear();
        m_indexed = false;
    }

    QList<Entry> m_entries;
    qsizetype m_holes = 0;
    // By destination, for long lists; made when first needed.
    mutable QHash<const HVXManagedObject*, qsizetype> m_positions;
    mutable bool m_indexed = false;
};
