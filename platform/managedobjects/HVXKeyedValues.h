#pragma once
/*
 * A few values by key, in one small block looked through in order. A managed object keeps one
 * to three entries in each of its tables (decoded archives, relationships); a hash table would
 * reserve room for dozens of entries per object, kilobytes for every song of the library.
 *
 * HVXKeyedValues maps a key to a value; HVXKeySet holds keys. An empty table takes one pointer
 * and no block.
 */
#include <QString>
#include <algorithm>
#include <memory>
#include <vector>

template <class Value>
class HVXKeyedValues {
public:
    struct Entry {
        QString key;
        Value value;
    };
    using iterator = Entry*;
    using const_iterator = const Entry*;

    HVXKeyedValues() = default;
    HVXKeyedValues(const HVXKeyedValues& other)
        : m_entries(other.m_entries ? std::make_unique<std::vector<Entry>>(*other.m_entries)
                                    : nullptr) {}
    HVXKeyedValues& operator=(HVXKeyedValues other) {
        m_entries.swap(other.m_entries);
        return *this;
    }

    iterator begin() { return m_entries ? m_entries->data() : nullptr; }
    iterator end() { return m_entries ? m_entries->data() + m_entries->size() : nullptr; }
    const_iterator begin() const { return m_entries ? m_entries->data() : nullptr; }
    const_iterator end() const {
        return m_entries ? m_entries->data() + m_entries->size() : nullptr;
    }
    bool isEmpty() const { return !m_entries; }

    iterator find(const QString& key) {
        return std::find_if(begin(), end(), [&](const Entry& entry) { return entry.key == key; });
    }
    const_iterator find(const QString& key) const {
        return std::find_if(begin(), end(), [&](const Entry& entry) { return entry.key == key; });
    }
    bool contains(const QString& key) const { return find(key) != end(); }
    // The value under key, or a default-made one.
    Value value(const QString& key) const {
        const const_iterator found = find(key);
        return found != end() ? found->value : Value();
    }
    // The value under key, made by default when there is none.
    Value& operator[](const QString& key) {
        const iterator found = find(key);
        if (found != end()) return found->value;
        if (!m_entries) m_entries = std::make_unique<std::vector<Entry>>();
        m_entries->push_back(Entry{key, Value()});
        return m_entries->back().value;
    }
    void insert(const QString& key, Value value) { (*this)[key] = std::move(value); }
    // The value under key, no longer kept; a default-made one when there was none.
    Value take(const QString& key) {
        const iterator found = find(key);
        if (found == end()) return Value();
        Value taken = std::move(found->value);
        m_entries->erase(m_entries->begin() + (found - begin()));
        if (m_entries->empty()) clear();
        return taken;
    }
    void remove(const QString& key) { take(key); }
    void clear() { m_entries.reset(); }

private:
    // None while empty: most objects keep nothing in most tables.
    std::unique_ptr<std::vector<Entry>> m_entries;
};

class HVXKeySet {
public:
    bool contains(const QString& key) const { return m_keys.contains(key); }
    void insert(const QString& key) { m_keys.insert(key, true); }
    void clear() { m_keys.clear(); }

private:
    HVXKeyedValues<bool> m_keys;
};
