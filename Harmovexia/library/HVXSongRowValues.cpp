#include "HVXSongRowValues.h"

#include "Harmovexia/shell/HVXAnalysisFile.h"
#include "Harmovexia/tageditor/HVXDataSong+Tags.h"
#include "Harmovexia/tageditor/TagItem.h"
#include "store/HVXDataSong.h"

namespace {

const QString kTagItemPrefix = QStringLiteral("tagItem.");

std::shared_ptr<TagItem> tagItemOf(const QObject& row) {
    if (auto* song = dynamic_cast<const HVXDataSong*>(&row)) {
        return HVXDataSongTags::tagItem(const_cast<HVXDataSong&>(*song));
    }
    if (auto* file = dynamic_cast<const HVXAnalysisFile*>(&row)) {
        return const_cast<HVXAnalysisFile&>(*file).tagItem();
    }
    return nullptr;
}

QVariant songValue(const HVXDataSong& song, const QString& key) {
    if (key == QLatin1String("displayedKey")) return HVXDataSongTags::displayedKey(song);
    if (key == QLatin1String("isTooQuiet")) return HVXDataSongTags::isTooQuiet(song);
    if (key == QLatin1String("isTooLoud")) return HVXDataSongTags::isTooLoud(song);
    return song.value(key);
}

}  // namespace

QVariant HVXSongRowValue(const QObject& row, const QString& keyPath) {
    if (keyPath.startsWith(kTagItemPrefix)) {
        const std::shared_ptr<TagItem> item = tagItemOf(row);
        if (!item) return QVariant();
        return item->property(keyPath.mid(kTagItemPrefix.size()).toUtf8().constData());
    }
    if (auto* song = dynamic_cast<const HVXDataSong*>(&row)) return songValue(*song, keyPath);
    return row.property(keyPath.toUtf8().constData());
}
