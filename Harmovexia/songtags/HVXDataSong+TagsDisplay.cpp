// The display values of a song.
#include <QCoreApplication>
#include <QHash>
#include <array>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "HVXDataSong+Tags.h"
#include "Harmovexia/formatting/HVXTempoFormatter.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "tags/HVXTagPathNames.h"

namespace HVXDataSongTags {
namespace {

constexpr double kTitlePointSize = 22.0;
constexpr double kTitleWhite = 0.3;
constexpr int kOffKeyCents = 31;

QString localized(const char* text) { return QCoreApplication::translate("HVXDataSong", text); }

// The font of the title line, by the font manager's weight (0 to 15; 4 regular, 9 bold).
QFont titleFont(int weight) {
    QFont font =
        HVXFonts::shared().fontOrSystemFont(QStringLiteral("Helvetica Neue"), kTitlePointSize);
    font.setWeight(weight >= 9 ? QFont::Bold : QFont::Normal);
    return font;
}

QTextLayout::FormatRange titleFormat(int length, int weight) {
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = length;
    range.format.setFont(titleFont(weight));
    range.format.setForeground(QColor::fromRgbF(kTitleWhite, kTitleWhite, kTitleWhite, 1.0));
    return range;
}

struct KeyNotationSettings {
    HVXKeyNotation notation;
    bool padKeywheel;
};

// "key view option" (0 to 4; anything else is logged and taken as 0) and "pad keywheel keys with
// zero", read once and again after either is written: a list shows or filters by the key of
// every row, and each settings read goes through the user defaults' store. Any thread; the user
// defaults announce a write after their own lock is released.
class KeyNotationCache {
public:
    static KeyNotationCache& shared() {
        static KeyNotationCache cache;
        return cache;
    }

    KeyNotationSettings settings() {
        std::lock_guard guard(m_lock);
        if (!m_settings) m_settings = readSettings();
        return *m_settings;
    }

private:
    KeyNotationCache() {
        QObject::connect(&HVXUserDefaults::standardUserDefaults(),
                         &HVXUserDefaults::valueForKeyChanged, [this](const QString& key) {
                             if (key != HVXKeyViewOptionKey && key != HVXPadKeywheelKeysWithZeroKey)
                                 return;
                             std::lock_guard guard(m_lock);
                             m_settings.reset();
                         });
    }

    static KeyNotationSettings readSettings() {
        const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        const qint64 option = defaults.integerForKey(HVXKeyViewOptionKey);
        const bool pad = defaults.boolForKey(HVXPadKeywheelKeysWithZeroKey);
        if (option < 0 || quint64(option) >= HVXNumberOfKeyNotations) {
            HVXLog(QStringLiteral("Invalid value '%1' for HVXKeyViewOptionKey").arg(option));
            return {HVXKeyNotationKeywheel, pad};
        }
        return {HVXKeyNotation(option), pad};
    }

    std::mutex m_lock;
    std::optional<KeyNotationSettings> m_settings;
};

// The key table's row of a Keywheel code, remembered per thread: a list shows or filters by the key
// of every row, and the table is searched row by row. Texts outside the table are not remembered.
qint64 keywheelRow(const QString& code) {
    if (code.isEmpty()) return HVXNotFound;
    thread_local QHash<QString, qint64> rows;
    const auto found = rows.constFind(code);
    if (found != rows.constEnd()) return *found;
    const qint64 row = HVXIndexForKeywheelKey(code);
    if (row != HVXNotFound) rows.insert(code, row);
    return row;
}

HVXKeyNotation keyViewOption() { return KeyNotationCache::shared().settings().notation; }

// A row's key as shown, made once per thread for each notation: every row of a list shows one.
QString keyText(qint64 row, const KeyNotationSettings& settings) {
    thread_local std::array<QString, HVXNumberOfKeys> texts;
    thread_local std::optional<std::pair<HVXKeyNotation, bool>> textsSettings;
    if (textsSettings != std::pair(settings.notation, settings.padKeywheel)) {
        texts.fill(QString());
        textsSettings = std::pair(settings.notation, settings.padKeywheel);
    }
    QString& shown = texts[row];
    if (shown.isNull()) {
        const QString text = HVXKeyString(row, settings.notation);
        const bool pad =
            settings.notation == HVXKeyNotationKeywheel && text.size() == 2 && settings.padKeywheel;
        shown = pad ? QStringLiteral("0") + text : text;
    }
    return shown;
}

}  // namespace

QString displayedKey(const HVXDataSong& song) {
    const qint64 row = keywheelRow(song.key());
    if (row == HVXNotFound) return localized("All");
    const KeyNotationSettings settings = KeyNotationCache::shared().settings();
    const qint64 secondRow = keywheelRow(song.secondKey());
    // A second key equal to the main key shows as the one key it is.
    if (secondRow == HVXNotFound || secondRow == row) return keyText(row, settings);
    return QStringLiteral("%1%2").arg(keyText(row, settings),
                                      QStringLiteral("/") + keyText(secondRow, settings));
}

QString referenceKey(const HVXDataSong& song) {
    const qint64 row = keywheelRow(song.key());
    if (row == HVXNotFound) return localized("All");
    const QVariant option =
        HVXUserDefaults::standardUserDefaults().objectForKey(HVXReferenceKeyOptionKey);
    return HVXKeyString(
        row, option.toULongLong() == 1 ? HVXKeyNotationFlatShort : HVXKeyNotationSharpShort);
}

QString fileNameKey(const HVXDataSong& song) {
    return HVXKeysString(keywheelRow(song.key()), keywheelRow(song.secondKey()), keyViewOption(),
                         QStringLiteral(" %1 ").arg(localized("or")));
}

QString HVXTagKey(const HVXDataSong& song) {
    // Long names are written as the short ones.
    static const HVXKeyNotation kTagColumn[] = {HVXKeyNotationKeywheel, HVXKeyNotationFlatShort,
                                                HVXKeyNotationSharpShort, HVXKeyNotationFlatShort,
                                                HVXKeyNotationSharpShort};
    const qint64 row = keywheelRow(song.key());
    if (row == HVXNotFound) return QStringLiteral("All");
    return HVXKeysString(row, HVXNotFound, kTagColumn[keyViewOption()], QString());
}

QString sortKey(const HVXDataSong& song) {
    const QString key = song.key();
    if (key.isNull()) return QStringLiteral("");
    const QString second = song.secondKey();
    return second.isEmpty() ? key : key + QStringLiteral("-%1").arg(second);
}

float displayedTempo(const HVXDataSong& song) {
    return HVXTempoFormatter::sharedFormatter().displayedValueForTempo(song.tempo());
}

qint64 displayedEnergy(const HVXDataSong& song) {
    const float energy = song.energy();
    return std::isfinite(energy) && energy > 0 ? std::llround(energy) : 0;
}

HVXDisplayedTitle displayedTitle(const HVXDataSong& song) {
    const QString name = song.name();
    const QString artist = song.artist();
    const bool withArtist = !artist.isEmpty() && !name.isEmpty();
    HVXDisplayedTitle title;
    title.text = withArtist ? artist + QStringLiteral(" - %1").arg(name) : name;
    if (title.text.isEmpty()) {
        title.text = QStringLiteral(" ");
        return title;
    }
    title.formats.append(titleFormat(int(title.text.size()), 4));
    if (withArtist) title.formats.append(titleFormat(int(artist.size()), 9));
    return title;
}

int pitchCorrectionCents(float pitch) {
    // One semitone next to 440 Hz: 24.7 Hz below, 26.16 Hz above.
    const double difference = 440.0 - double(pitch);
    const double cents = difference >= 0 ? difference * 100.0 / 24.7 : difference * 100.0 / 26.16;
    return int(std::lround(cents));
}

bool isOffKey(const HVXDataSong& song) {
    const float pitch = song.pitch();
    // FLT_MIN marks a pitch that was never measured.
    if (pitch == FLT_MIN || !std::isfinite(pitch)) return false;
    return std::abs(pitchCorrectionCents(pitch)) >= kOffKeyCents;
}

bool isTooQuiet(float volume) { return volume < -15.0f; }

bool isTooLoud(float volume) { return -10.5f < volume && volume <= 0.0f; }

bool isTooQuiet(const HVXDataSong& song) { return isTooQuiet(song.volume()); }

bool isTooLoud(const HVXDataSong& song) { return isTooLoud(song.volume()); }

bool shouldPostProcess(const HVXDataSong& song) {
    return song.clippedPeakCount() > 0 || isTooQuiet(song) || isTooLoud(song);
}

QString numCuePointsTitle(const HVXDataSong& song) {
    // A to-many relationship of the store is never nil, so every song has a count; the default
    // number format is plain digits.
    return QString::number(song.cuePoints().size());
}

QList<HVXTagCuePoint> tagCuePoints(const HVXDataSong& song) {
    QList<HVXTagCuePoint> cuePoints;
    for (const std::shared_ptr<HVXDataCuePoint>& cuePoint : song.sortedCuePoints()) {
        cuePoints.append(HVXTagCuePoint(cuePoint->time(), cuePoint->name()));
    }
    return cuePoints;
}

QString listedName(const HVXDataSong& song) {
    const QString name = song.name();
    if (!name.isEmpty()) return name;
    // The place the song's file was last seen, read without looking for the file.
    return HVXTagNameFromPath(
        HVXFilePath::displayText(HVXFileBookmark::recordedPath(song.bookmarkDataInContext())));
}

QString listedArtist(const HVXDataSong& song) { return song.artist(); }

QStringList keysAffectedBy(const QString& attribute) {
    // The second key shows in displayedKey as well.
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("key"),
         {QStringLiteral("displayedKey"), QStringLiteral("referenceKey"),
          QStringLiteral("sortKey")}},
        {QStringLiteral("secondKey"), {QStringLiteral("displayedKey"), QStringLiteral("sortKey")}},
        {QStringLiteral("tempo"), {QStringLiteral("displayedTempo")}},
        {QStringLiteral("energy"), {QStringLiteral("displayedEnergy")}},
        {QStringLiteral("name"), {QStringLiteral("listedName")}},
        {QStringLiteral("artist"), {QStringLiteral("listedArtist")}},
        {QStringLiteral("cuePoints"), {QStringLiteral("numCuePointsTitle")}},
    };
    return table.value(attribute);
}

}  // namespace HVXDataSongTags
