// Writing analysis results into a song's tag.
#include <QFileInfo>
#include <array>
#include <cmath>

#include "HVXDataSong+Tags.h"
#include "HVXDataSong+TagsWriting.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/formatting/HVXStringComparing.h"
#include "Harmovexia/formatting/HVXTempoFormatter.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "TagFileAccess.h"
#include "analysis/HVXBeats.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXWaveformCache.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagPathNames.h"

namespace HVXDataSongTags {
namespace {

// Writes a song's key, tempo, energy, beats and cue points into its audio file's tag, as far as
// the user's settings ask for it. writeTagIfNeeded runs the whole job: it reads the settings once,
// opens the tag under a file lock, lets the helpers set what differs, and saves only if one of
// them reports a change. The title, artist and comment are worked out by placedText, which first
// takes off the marks of earlier runs, and the song receives them after the file has them.
// recalculateOverallEnergyLevel picks a new energy from the song's segments and then goes through
// the same write.
const QString kSeparator = QStringLiteral(" - ");

// A snapshot of the preferences, so that one write works with the same values from start to end.
struct Settings {
    bool writesText;
    qint64 value;
    qint64 option;
    bool writesKey;
    bool writesTempo;
    bool keepsTempo;
    bool writesGrouping;

    static Settings read() {
        const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        // The values are matched to the fields by position, so this order must follow the
        // declarations above.
        return {defaults.boolForKey(HVXWritesID3TagKey),
                defaults.integerForKey(HVXID3TagValueKey),
                defaults.integerForKey(HVXID3TagOptionKey),
                defaults.boolForKey(HVXWritesID3KeyFieldKey),
                defaults.boolForKey(HVXWritesID3TempoFieldKey),
                defaults.boolForKey(HVXKeepExistingID3TempoValuesKey),
                defaults.boolForKey(HVXWritesEnergyGroupingFieldKey)};
    }
    // Value, option and keepsTempo only shape what is written, so they do not count. With all four
    // switches off, the energy level and the analysis properties are not written either.
    bool writesAnything() const { return writesText || writesKey || writesTempo || writesGrouping; }
};

// "a - b", or the one that is not empty.
QString joined(const QString& first, const QString& second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    return first + kSeparator + second;
}

// The text without the key, tempo and energy marks of earlier runs; a text without marks stays as
// it is, surrounding spaces included.
QString cleanedField(const QString& text, bool trimmingIfShort) {
    const QString cleaned = HVXStringByRemovingTagFieldEnergy(
        HVXStringByRemovingID3FieldKeyTempo(text, trimmingIfShort), trimmingIfShort);
    // When cleaning took off nothing but outer spaces, the original is returned, so the later
    // comparison finds no difference and the file is not rewritten for spaces alone.
    return cleaned == text.trimmed() ? text : cleaned;
}

// The three text fields as they are to be written.
struct TextFields {
    QString title;
    QString artist;
    QString comment;
};

// The fields with the result text placed after option; none for an option outside 0..4.
std::optional<TextFields> placedText(HVXTag& tag, const HVXDataSong& song, const QString& path,
                                     const Settings& settings) {
    const QString oldTitle = tag.title();
    const QString oldArtist = tag.artist();
    // All three fields are cleaned, not just the one that gets the result text. If the user picks
    // another place, the old marks leave the former field.
    TextFields fields{cleanedField(oldTitle, false), cleanedField(oldArtist, false),
                      cleanedField(tag.comment(), true)};
    // The path supplies names only if the tag has neither title nor artist; a tag with one of them
    // keeps the other empty.
    if (oldTitle.isEmpty() && oldArtist.isEmpty()) {
        fields.title = HVXTagNameFromPath(path);
        fields.artist = HVXTagArtistFromPath(path);
    }
    const QString baseName =
        HVXStringByRemovingFileNameKeyTempo(QFileInfo(path).completeBaseName());
    const float tempo = displayedTempo(song);
    const QString text =
        resultText(settings.value, displayedKey(song),
                   HVXTempoFormatter::sharedFormatter().stringForObjectValue(QVariant(tempo)),
                   song.energy(), tempo);
    // Options 1 and 4 put the result beside a title, so the cleaned file name steps in for a
    // missing one. The other options leave an empty title empty.
    const QString titleOrBaseName = fields.title.isEmpty() ? baseName : fields.title;
    // With the text "8A - 128" and the title "Song", option 1 gives "Song - 8A - 128" and option 4
    // "8A - 128 - Song". Option 2 keeps the old comment behind the text, while option 3 replaces
    // it, even with an empty text.
    switch (settings.option) {
        case 0:
            fields.artist = joined(text, fields.artist);
            break;
        case 1:
            fields.title = joined(titleOrBaseName, text);
            break;
        case 2:
            fields.comment = joined(text, fields.comment);
            break;
        case 3:
            fields.comment = text;
            break;
        case 4:
            fields.title = joined(text, titleOrBaseName);
            break;
        default:
            HVXLog(QStringLiteral("invalid option for \"%1\" preference").arg(HVXID3TagOptionKey));
            return std::nullopt;
    }
    return fields;
}

// Sets a text field that differs; an empty and a missing text are equal.
bool setIfDifferent(const QString& oldValue, const QString& newValue,
                    const std::function<void(const QString&)>& setter) {
    if (oldValue == newValue) return false;
    setter(newValue);
    return true;
}

// Compares contents, not pointers, so an equal object made anew does not count as a change. If
// nothing was made but the tag holds a value, the setter gets null.
template <class Property, class Equal, class Setter>
bool setPropertyIfDifferent(const std::shared_ptr<Property>& stored,
                            const std::shared_ptr<Property>& made, Equal equal, Setter setter) {
    if (stored && made && equal(*stored, *made)) return false;
    if (!stored && !made) return false;
    setter(made);
    return true;
}

bool writeAnalysisProperties(HVXTag& tag, const HVXDataSong& song, qint64 energy) {
    bool changed = false;
    // The leading "::" selects the class HVXTagKey; without it the name means this namespace's
    // function that answers the song's key. The |= evaluates its right side even when changed is
    // already true, so each property is compared and set.
    changed |= setPropertyIfDifferent(
        tag.hvxKey(), ::HVXTagKey::keyWithKey(HVXTagKey(song), ::HVXTagKey::algorithmVersion()),
        [](const ::HVXTagKey& a, const ::HVXTagKey& b) { return a.isEqualToTagKey(b); },
        [&](auto value) { tag.setHvxKey(value); });
    changed |= setPropertyIfDifferent(
        tag.hvxEnergy(), HVXTagEnergy::keyWithEnergy(energy, HVXTagEnergy::algorithmVersion()),
        [](const HVXTagEnergy& a, const HVXTagEnergy& b) { return a.isEqualToTagEnergy(b); },
        [&](auto value) { tag.setHvxEnergy(value); });
    // A song without beats gives null here, and a grid that the tag still holds is then replaced
    // by null.
    const auto beats = std::dynamic_pointer_cast<HVXBeats>(song.beats());
    changed |= setPropertyIfDifferent(
        tag.hvxBeatGrid(),
        beats ? HVXTagBeatGrid::beatGridWithBeats(beats->beatTimes(), beats->tempo(),
                                                  HVXTagBeatGrid::algorithmVersion())
              : nullptr,
        [](const HVXTagBeatGrid& a, const HVXTagBeatGrid& b) { return a.isEqualToTagBeatGrid(b); },
        [&](auto value) { tag.setHvxBeatGrid(value); });
    // The store's cue-point set always exists: an empty one is written as an empty list.
    changed |= setPropertyIfDifferent(
        tag.hvxCuePoints(),
        HVXTagCuePoints::cuePointsWithCuePointArray(tagCuePoints(song),
                                                    HVXTagCuePoints::algorithmVersion()),
        [](const HVXTagCuePoints& a, const HVXTagCuePoints& b) { return a.isEqual(b); },
        [&](auto value) { tag.setHvxCuePoints(value); });
    return changed;
}

// The key, tempo, grouping and energy-level fields; whether one changed.
bool writeFields(HVXTag& tag, const HVXDataSong& song, const Settings& settings, qint64 energy) {
    bool changed = false;
    if (settings.writesKey) {
        const QString key = HVXTagKey(song);
        changed |=
            setIfDifferent(tag.initialKey(), key, [&](const QString& v) { tag.setInitialKey(v); });
    }
    const qint64 tempo = roundedValue(displayedTempo(song));
    // keepsTempo protects only a tempo that is there: with it on, a tag at 126 stays at 126 for a
    // song at 128, but a tag at 0 gets 128.
    if (settings.writesTempo && (tag.tempo() == 0 || !settings.keepsTempo) &&
        tempo != tag.tempo()) {
        tag.setTempo(tempo);
        changed = true;
    }
    if (settings.writesGrouping) {
        const QString oldGrouping = tag.grouping();
        // The old energy comes off before the new one goes in front, so that numbers do not pile
        // up. With energy 8, the remaining text "Warmup" gives "8 - Warmup", and an empty one
        // gives "8".
        const QString cleaned = HVXStringByRemovingTagFieldEnergy(oldGrouping, true);
        const QString grouping = cleaned.isEmpty()
                                     ? QString::number(energy)
                                     : QStringLiteral("%1 - %2").arg(energy).arg(cleaned);
        tag.setGrouping(grouping);
        // The tag may want a save after the setter even if the text is equal, so its own flag
        // counts too.
        changed |= grouping != oldGrouping || tag.requiresSaving();
    }
    // No switch of its own governs this field; it is written whenever the tag is being written at
    // all.
    if (energy != tag.energyLevel()) {
        tag.setEnergyLevel(energy);
        changed = true;
    }
    return changed;
}

// An empty field never erases the song's own text, and equal texts are not set again.
void storeTextFields(HVXDataSong& song, const TextFields& fields) {
    if (!fields.title.isEmpty() && fields.title != song.name()) song.setName(fields.title);
    if (!fields.artist.isEmpty() && fields.artist != song.artist()) song.setArtist(fields.artist);
    if (!fields.comment.isEmpty() && fields.comment != song.comment()) {
        song.setComment(fields.comment);
    }
}

}  // namespace

// NaN and infinities count as 0. Halves round away from zero: 7.5 gives 8 and -7.5 gives -8.
qint64 roundedValue(double value) {
    if (!std::isfinite(value)) return 0;
    // Far beyond any tempo or energy; keeps the conversion defined.
    constexpr double kLimit = 1e15;
    return std::llround(std::clamp(value, -kLimit, kLimit));
}

// For key "8A", tempo text "128" and energy 7.4, value 0 gives "8A", 1 "8A - 128", 2 "8A - Energy
// 7", 3 "Energy 7", 4 "8A - 7" and any other value "7".
QString resultText(qint64 valueOption, const QString& key, const QString& tempoText, float energy,
                   float tempo) {
    // A tempo that rounds to 0 leaves just the key, even for the values that would show only the
    // energy.
    if (roundedValue(tempo) == 0) return key;
    const qint64 rounded = roundedValue(energy);
    // The shown energy stops at 10: 10.6 rounds to 11 and appears as 10. Below 0.5 it rounds to 0
    // and is left out, so the energy-only values then give an empty text.
    const qint64 capped = std::min<qint64>(rounded, 10);
    const bool hasEnergy = rounded >= 1;
    switch (valueOption) {
        case 0:
            return key;
        case 1:
            return QStringLiteral("%1 - %2").arg(key, tempoText);
        case 2:
            return hasEnergy ? QStringLiteral("%1 - Energy %2").arg(key).arg(capped) : key;
        case 3:
            return hasEnergy ? QStringLiteral("Energy %1").arg(capped) : QString();
        case 4:
            return hasEnergy ? QStringLiteral("%1 - %2").arg(key).arg(capped) : key;
        default:
            return hasEnergy ? QString::number(capped) : QString();
    }
}

// True also covers having nothing to do: no file present, all switches off, or an invalid
// placement option. False comes only from a tag that cannot be opened or saved, and error is then
// filled.
bool writeTagIfNeeded(HVXDataSong& song, HVXError* error) {
    const QString path = TagFileAccess::songPath(song);
    if (TagFileAccess::checkFile(path, "writeTagIfNeeded") != TagFileAccess::FileState::Present) {
        return true;
    }
    const Settings settings = Settings::read();
    if (!settings.writesAnything()) return true;
    const QUrl fileURL = song.fileURL();
    // Taken before the tag is opened and held through the save, so that reading and writing back
    // form one step for others using this lock.
    TagFileAccess::FileLock lock(path);
    const std::shared_ptr<HVXTag> tag = TagFileAccess::openTag(song, path);
    if (!tag) {
        HVXLog(QStringLiteral("writeTagIfNeeded tag not opened: %1").arg(path));
        HVXError::set(error, HVXTagErrorDomain, 1,
                      {{HVXLocalizedDescriptionKey,
                        HVXTag::saveFailureDescription(path, HVXTag::unreadableReason(path))}});
        return false;
    }
    bool changed = false;
    std::optional<TextFields> fields;
    if (settings.writesText) {
        fields = placedText(*tag, song, path, settings);
        // Nothing has been set on the tag yet, so an invalid option leaves the file as it was, key
        // and tempo fields included.
        if (!fields) return true;
        changed |= setIfDifferent(tag->title(), fields->title,
                                  [&](const QString& v) { tag->setTitle(v); });
        changed |= setIfDifferent(tag->artist(), fields->artist,
                                  [&](const QString& v) { tag->setArtist(v); });
        changed |= setIfDifferent(tag->comment(), fields->comment,
                                  [&](const QString& v) { tag->setComment(v); });
    }
    // Rounded once, so the grouping, the energy level and the energy property carry the same
    // number.
    const qint64 energy = roundedValue(song.energy());
    changed |= writeFields(*tag, song, settings, energy);
    if (HVXTag::validAlgorithmVersions()) changed |= writeAnalysisProperties(*tag, song, energy);

    if (changed) {
        HVXWaveformCache& cache = HVXWaveformCache::sharedCache();
        // The cached waveform is taken out under the file's URL before the save and put back
        // afterwards. An empty one means that nothing was cached, and both steps are skipped.
        const QByteArray waveform = cache.cachedWaveformDataForAudioFile(fileURL);
        if (!waveform.isEmpty()) cache.removeCachedDataForFile(fileURL);
        HVXError saveError;
        const bool saved = TagFileAccess::saveTag(song, *tag, &saveError);
        lock.unlock();
        // This comes before the result is checked, so a failed save does not cost the cached
        // waveform. The URL is asked from the song again instead of reusing the one read before
        // the save.
        if (!waveform.isEmpty()) cache.cacheWaveformData(waveform, song.fileURL());
        if (!saved) {
            HVXLog(QStringLiteral("writeTagIfNeeded failed to save tag for file: '%1' (%2)")
                       .arg(path, saveError.localizedDescription()));
            HVXError::set(error, saveError);
            return false;
        }
        if (fields) storeTextFields(song, *fields);
        TagFileAccess::refreshTagItem(song, *tag, true);
        HVXAnalyticsClient::sharedClient().queueTagUpdateLog();
    } else if (fields) {
        // The file already had everything, but the song may still hold other texts, so it is
        // brought in line without a save.
        storeTextFields(song, *fields);
    }
    return true;
}

// For callers that need no result: a failure goes to the log and is otherwise dropped.
void retagFileIfNeeded(HVXDataSong& song) { writeTagIfNeeded(song); }

void recalculateOverallEnergyLevel(HVXDataSong& song) {
    const auto segments = song.energySegments();
    if (segments.isEmpty()) return;
    // One total per level from 0 to 10; the clamp below keeps the index inside the array.
    std::array<double, 11> totals{};
    for (const auto& segment : segments) {
        const qint64 level = std::clamp<qint64>(roundedValue(segment->energy()), 0, 10);
        // Levels are weighed by playing length, not by the number of segments: two segments at 7
        // of 60 and 50 seconds outweigh one at 5 of 100 seconds.
        totals[size_t(level)] += segment->length();
    }
    double best = 0;
    std::optional<qint64> chosen;
    // Going down from 10 with a strict comparison gives a tie to the higher level: 100 seconds
    // each at 7 and 5 choose 7. A level with a total of 0 is never chosen.
    for (qint64 level = 10; level >= 0; --level) {
        if (totals[size_t(level)] > best) {
            best = totals[size_t(level)];
            chosen = level;
        }
    }
    // Nothing is chosen if no level has a positive total. A stored 6.8 already rounds to 7, so it
    // stays when 7 is chosen and the file is not written.
    if (!chosen || *chosen == roundedValue(song.energy())) return;
    // Set before the write, because writeTagIfNeeded reads the energy from the song.
    song.setEnergy(float(*chosen));
    writeTagIfNeeded(song);
}

}  // namespace HVXDataSongTags
