/*
 * Builds the texts a song's file name and tag fields would have, without touching a song or a
 * file. For tags there are two steps: a key text and the tempo or energy become one value, then
 * that value is placed in one of three fields cleaned of older decorations. File names take one
 * step, handed to the shared renaming rule once the option is checked. No state is kept between
 * calls, so each result depends on the arguments, plus the translation of "or" in file names.
 */
#include "HVXSongEditorPreviews.h"

#include <QCoreApplication>
#include <cmath>

#include "Harmovexia/formatting/HVXStringComparing.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

void logInvalidOption(const QString& key) {
    HVXLog(QStringLiteral("invalid option for \"%1\" preference").arg(key));
}

// V with A placed after it, or either alone when the other is empty.
QString joined(const QString& first, const QString& second) {
    if (second.isEmpty()) return first;
    if (first.isEmpty()) return second;
    return first + QStringLiteral(" - ") + second;
}

}  // namespace

QString HVXPreviewFileNameKey(const QString& firstKey, const QString& secondKey,
                              bool hasSecondKey) {
    if (!hasSecondKey) return firstKey;
    return firstKey + QStringLiteral(" %1 %2").arg(
                          QCoreApplication::translate("HVXSongEditor", "or"), secondKey);
}

QString HVXPreviewTagKey(const QString& firstKey, const QString& secondKey, bool hasSecondKey) {
    return hasSecondKey ? firstKey + QLatin1Char('/') + secondKey : firstKey;
}

std::optional<QString> HVXPreviewBaseName(quint32 option, const QString& strippedName,
                                          const QString& key, const QString& tempo) {
    // The option is unsigned, so this one test keeps renamedBaseName to options 0 to 5.
    if (option > 5) {
        logInvalidOption(HVXFileRenamingFormatKey);
        return std::nullopt;
    }
    return HVXDataSongTags::renamedBaseName(option, strippedName, key, tempo);
}

QString HVXPreviewTagValue(qint64 valueOption, const QString& tagKey, const QString& tempo,
                           float energy) {
    // Without a key even the energy-only options give an empty value.
    if (tagKey.isEmpty()) return {};
    // NaN and infinity have no rounded value, so they become 0, which counts as no energy. 0.5
    // rounds to 1 and is shown; 10.5 rounds to 11 and is not.
    const qint64 level = std::isfinite(energy) ? std::lround(energy) : 0;
    const bool hasEnergy = level >= 1 && level <= 10;
    switch (valueOption) {
        case 0:
            return tagKey;
        case 1:
            return QStringLiteral("%1 - %2").arg(tagKey, tempo);
        case 2:
            return hasEnergy ? QStringLiteral("%1 - Energy %2").arg(tagKey).arg(level) : tagKey;
        case 3:
            return hasEnergy ? QStringLiteral("Energy %1").arg(level) : QString();
        case 4:
            // With key 8A and energy 6.6 this gives "8A - 7"; without energy, just "8A".
            return hasEnergy ? QStringLiteral("%1 - %2").arg(tagKey).arg(level) : tagKey;
        default:
            return hasEnergy ? QString::number(level) : QString();
    }
}

QString HVXPreviewCleanedTagField(const QString& text, bool trimmingIfShort) {
    return HVXStringByRemovingTagFieldEnergy(
        HVXStringByRemovingID3FieldKeyTempo(text, trimmingIfShort), trimmingIfShort);
}

std::optional<HVXPreviewTagFields> HVXPreviewTagFieldsWithValue(qint64 option, const QString& value,
                                                                const QString& baseName,
                                                                const HVXPreviewTagFields& fields) {
    HVXPreviewTagFields result = fields;
    // Emptiness is tested after cleaning, so a title made up only of decorations also gives way to
    // the base name.
    const auto title = [&] {
        const QString cleaned = HVXPreviewCleanedTagField(fields.title, false);
        return cleaned.isEmpty() ? baseName : cleaned;
    };
    switch (option) {
        case 0:
            // An empty value still leaves the artist cleaned.
            result.artist = joined(value, HVXPreviewCleanedTagField(fields.artist, false));
            break;
        case 1:
            result.title = joined(title(), value);
            break;
        case 2:
            result.comments = joined(value, HVXPreviewCleanedTagField(fields.comments, false));
            break;
        case 3:
            // The old comments are dropped whole, so an empty value empties the field.
            result.comments = value;
            break;
        case 4:
            result.title = joined(value, title());
            break;
        default:
            logInvalidOption(HVXID3TagOptionKey);
            return std::nullopt;
    }
    return result;
}
