#pragma once
/*
 * HVXTagPropertyStorage<Base, Self>: the five custom properties of a back end, each kept as the
 * payload of one named item of its file (an ID3 GEOB frame, a Xiph field, an MP4 freeform item),
 * which Self reads and writes with its non-virtual hvxTagPropertyData/setHvxTagPropertyData. A
 * missing or unreadable payload is no property; a null property removes the item.
 *
 * With mirrorsBase (a FLAC file may carry ID3 tags as well) a property missing from Self's items
 * is read from Base, and every setter writes Base's items too.
 */
#include <QByteArray>
#include <memory>

#include "HVXTagCustomProperty.h"

// The item names of the five properties.
struct HVXTagPropertyNames {
    const char* key;
    const char* energy;
    const char* beatGrid;
    const char* cuePoints;
    const char* lustrafy;
    bool mirrorsBase;
};

template <class Base, class Self>
class HVXTagPropertyStorage : public Base {
public:
    std::shared_ptr<HVXTagKey> hvxKey() override {
        return read<HVXTagKey>(m_names.key, [this] { return Base::hvxKey(); });
    }
    void setHvxKey(std::shared_ptr<HVXTagKey> key) override {
        write(key, m_names.key, [&] { Base::setHvxKey(key); });
    }
    std::shared_ptr<HVXTagEnergy> hvxEnergy() override {
        return read<HVXTagEnergy>(m_names.energy, [this] { return Base::hvxEnergy(); });
    }
    void setHvxEnergy(std::shared_ptr<HVXTagEnergy> energy) override {
        write(energy, m_names.energy, [&] { Base::setHvxEnergy(energy); });
    }
    std::shared_ptr<HVXTagBeatGrid> hvxBeatGrid() override {
        return read<HVXTagBeatGrid>(m_names.beatGrid, [this] { return Base::hvxBeatGrid(); });
    }
    void setHvxBeatGrid(std::shared_ptr<HVXTagBeatGrid> grid) override {
        write(grid, m_names.beatGrid, [&] { Base::setHvxBeatGrid(grid); });
    }
    std::shared_ptr<HVXTagCuePoints> hvxCuePoints() override {
        return read<HVXTagCuePoints>(m_names.cuePoints, [this] { return Base::hvxCuePoints(); });
    }
    void setHvxCuePoints(std::shared_ptr<HVXTagCuePoints> cuePoints) override {
        write(cuePoints, m_names.cuePoints, [&] { Base::setHvxCuePoints(cuePoints); });
    }
    std::shared_ptr<HVXTagLustrafy> hvxLustrafy() override {
        return read<HVXTagLustrafy>(m_names.lustrafy, [this] { return Base::hvxLustrafy(); });
    }
    void setHvxLustrafy(std::shared_ptr<HVXTagLustrafy> record) override {
        write(record, m_names.lustrafy, [&] { Base::setHvxLustrafy(record); });
    }

protected:
    // `names` must outlive the tag (a constant of the back end).
    explicit HVXTagPropertyStorage(const HVXTagPropertyNames& names) : m_names(names) {}

private:
    // Self's own accessors, never an override further down the hierarchy.
    template <class Property, class FromBase>
    std::shared_ptr<Property> read(const char* name, FromBase fromBase) {
        const QByteArray payload = static_cast<const Self*>(this)->Self::hvxTagPropertyData(name);
        std::shared_ptr<Property> property =
            payload.isNull() ? nullptr
                             : HVXTagCustomProperty::propertyWithTagData<Property>(payload);
        return property || !m_names.mirrorsBase ? property : fromBase();
    }
    template <class WriteBase>
    void write(const std::shared_ptr<HVXTagCustomProperty>& property, const char* name,
               WriteBase writeBase) {
        static_cast<Self*>(this)->Self::setHvxTagPropertyData(
            property ? property->tagData() : QByteArray(), name);
        if (m_names.mirrorsBase) {
            writeBase();
        }
    }

    const HVXTagPropertyNames& m_names;
};
