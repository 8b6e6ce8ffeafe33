#include "HVXSongsArrayController.h"

#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/library/HVXSongSearch.h"
#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

const QString kKey = QStringLiteral("key");
const QString kAscending = QStringLiteral("ascending");

}  // namespace

HVXSongsArrayController::HVXSongsArrayController(HVXUserDefaults& defaults, QObject* parent)
    : HVXArrayController(parent), m_defaults(defaults) {
    setKeyPathReader(&HVXSongRowValue);
    setSortDescriptors(storedSortDescriptors());
    m_adjustTempoObservation = std::make_unique<Observe>(&defaults, HVXAdjustTempoKey,
                                                         [this](const QVariant&) { search(); });
}

void HVXSongsArrayController::setSearchSources(KeysSource selectedKeys, TextSource searchText) {
    m_selectedKeys = std::move(selectedKeys);
    m_searchText = std::move(searchText);
}

void HVXSongsArrayController::search() {
    const QStringList keys = m_selectedKeys ? m_selectedKeys() : QStringList();
    const QString text = m_searchText ? m_searchText() : QString();
    setFilterPredicate(
        HVXSongSearchPredicate(keys, text, HVXTempoSearchSettings::fromDefaults(m_defaults)));
}

QList<HVXSortDescriptor> HVXSongsArrayController::storedSortDescriptors() const {
    const QVariant stored = m_defaults.objectForKey(HVXSongTableSortDescriptorsKey);
    if (!stored.isValid()) return {{QStringLiteral("analysisDate"), true}};
    QList<HVXSortDescriptor> descriptors;
    for (const QVariant& entry : stored.toList()) {
        const QVariantMap pair = entry.toMap();
        const QString key = pair.value(kKey).toString();
        if (!key.isEmpty()) descriptors.append({key, pair.value(kAscending, true).toBool()});
    }
    return descriptors;
}

void HVXSongsArrayController::sortAndStore(const QList<HVXSortDescriptor>& descriptors) {
    QVariantList stored;
    for (const HVXSortDescriptor& descriptor : descriptors) {
        stored.append(QVariantMap{{kKey, descriptor.key}, {kAscending, descriptor.ascending}});
    }
    m_defaults.setObject(HVXSongTableSortDescriptorsKey, stored);
    setSortDescriptors(descriptors);
}
