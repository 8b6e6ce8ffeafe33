/*
 * Converts the program's own tag values between objects and the stored payload, which is compact
 * JSON in Base64. Writing goes from tagData through the class's JSONDict to
 * HVXTagDataWithJSONDict; reading goes from HVXTagJSONDictWithTagData to updateWithJSONDict, which
 * answers false for a member of the wrong type. Comparison and hashing are layered, each class
 * adding its own fields to the algorithm number held by the base class. The current algorithm
 * versions are process-wide and separate from the number each object carries.
 */
#include "HVXTagCustomProperty.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <limits>

#include "HVXTagBase64.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {
// One counter per kind of analysis, 0 until a setter runs. They are atomic, so one thread may
// store a version while others load it; objects that already exist keep their own algorithm
// number.
std::atomic<qint64> g_keyAlgorithmVersion{0};
std::atomic<qint64> g_energyAlgorithmVersion{0};
std::atomic<qint64> g_beatAlgorithmVersion{0};
std::atomic<qint64> g_cueAlgorithmVersion{0};

const QString kSourceKey = QStringLiteral("source");
const QString kAlgorithmKey = QStringLiteral("algorithm");

size_t hashText(const QString& text) { return qHash(text); }

// Turns a hash into decimal text, so that a class can join the base hash with its own fields and
// hash the whole as one string.
QString hashPart(size_t value) { return QString::number(qulonglong(value)); }

// The integer of a JSON number, clamped to the 64-bit range; false for any other type.
bool readInteger(const QJsonValue& value, qint64* out) {
    // An absent or null member reads as 0 and still counts as success.
    if (value.isUndefined() || value.isNull()) {
        *out = 0;
        return true;
    }
    if (!value.isDouble()) {
        return false;
    }
    // Casting a double outside the 64-bit range is undefined, so NaN and the limits, 2^63 and its
    // negative, are handled before the cast. Fractions are cut towards zero: 6.9 gives 6.
    const double number = value.toDouble();
    if (std::isnan(number)) {
        *out = 0;
    } else if (number >= 9.2233720368547758e18) {
        *out = std::numeric_limits<qint64>::max();
    } else if (number <= -9.2233720368547758e18) {
        *out = std::numeric_limits<qint64>::min();
    } else {
        *out = qint64(number);
    }
    return true;
}

// A string or absent (null QString); false for any other type.
bool readString(const QJsonValue& value, QString* out) {
    if (value.isUndefined() || value.isNull()) {
        *out = QString();
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    *out = value.toString();
    return true;
}

// Null when the other property is of a different class, which the isEqual methods turn into "not
// equal".
template <class Property>
const Property* sameClass(const HVXTagCustomProperty& other) {
    return dynamic_cast<const Property*>(&other);
}
}  // namespace

QString HVXTagCustomProperty::source() { return QStringLiteral("harmovexia"); }

QByteArray HVXTagCustomProperty::tagData() const {
    const std::optional<QJsonObject> dict = JSONDict();
    // A property without a value to store, such as a key object whose key is null, gives an empty
    // payload.
    if (!dict) {
        return QByteArray();
    }
    return HVXTagDataWithJSONDict(*dict);
}

bool HVXTagCustomProperty::isEqualToTagProperty(const HVXTagCustomProperty& other) const {
    // Compares the algorithm number only. The isEqual overrides check the class first, and the
    // typed comparisons add the remaining fields.
    return this == &other || m_algorithm == other.m_algorithm;
}

size_t HVXTagCustomProperty::hash() const {
    // Uses nothing beyond what the base comparison looks at, so properties that are equal there
    // also hash alike.
    return hashText(source() + QString::number(m_algorithm));
}

void HVXTagCustomProperty::logWrongShape(const QJsonObject& dict) {
    HVXLog(QStringLiteral("HVXTag: ignoring custom property of unexpected shape %1")
               .arg(QString::fromUtf8(QJsonDocument(dict).toJson(QJsonDocument::Compact))));
}

QJsonObject HVXTagCustomProperty::baseDict() const {
    QJsonObject dict;
    dict.insert(kSourceKey, source());
    // JSON numbers are held as doubles here, which represent whole numbers exactly up to 2^53.
    dict.insert(kAlgorithmKey, double(m_algorithm));
    return dict;
}

bool HVXTagCustomProperty::updateAlgorithm(const QJsonObject& dict) {
    // A missing number becomes 0. A member of the wrong type answers false and leaves the old
    // number in place.
    return readInteger(dict.value(kAlgorithmKey), &m_algorithm);
}

// Key

HVXTagKey::HVXTagKey(QString key, qint64 algorithm) : m_key(std::move(key)) {
    setAlgorithm(algorithm);
}

std::shared_ptr<HVXTagKey> HVXTagKey::keyWithKey(const QString& key, qint64 algorithm) {
    return std::make_shared<HVXTagKey>(key, algorithm);
}

qint64 HVXTagKey::algorithmVersion() { return g_keyAlgorithmVersion.load(); }
void HVXTagKey::setAlgorithmVersion(qint64 version) { g_keyAlgorithmVersion.store(version); }

std::optional<QJsonObject> HVXTagKey::JSONDict() const {
    // Without a key there is nothing worth storing, so no dict is made and tagData comes out
    // empty.
    if (m_key.isNull()) {
        return std::nullopt;
    }
    QJsonObject dict = baseDict();
    dict.insert(QStringLiteral("key"), m_key);
    return dict;
}

bool HVXTagKey::updateWithJSONDict(const QJsonObject& dict) {
    // The key is assigned before the algorithm is read, so a false answer can come from an object
    // whose key has already changed.
    return readString(dict.value(QStringLiteral("key")), &m_key) && updateAlgorithm(dict);
}

bool HVXTagKey::isEqual(const HVXTagCustomProperty& other) const {
    const auto* key = sameClass<HVXTagKey>(other);
    return key && isEqualToTagKey(*key);
}

bool HVXTagKey::isEqualToTagKey(const HVXTagKey& other) const {
    if (this == &other) {
        return true;
    }
    // Two separate objects with null keys are not equal; only the identity test above lets a null
    // key match itself.
    return isEqualToTagProperty(other) && !m_key.isNull() && !other.m_key.isNull() &&
           m_key == other.m_key;
}

size_t HVXTagKey::hash() const { return hashText(hashPart(HVXTagCustomProperty::hash()) + m_key); }

// Energy

HVXTagEnergy::HVXTagEnergy(qint64 energy, qint64 algorithm) : m_energy(energy) {
    setAlgorithm(algorithm);
}

std::shared_ptr<HVXTagEnergy> HVXTagEnergy::keyWithEnergy(qint64 energy, qint64 algorithm) {
    return std::make_shared<HVXTagEnergy>(energy, algorithm);
}

qint64 HVXTagEnergy::algorithmVersion() { return g_energyAlgorithmVersion.load(); }
void HVXTagEnergy::setAlgorithmVersion(qint64 version) { g_energyAlgorithmVersion.store(version); }

std::optional<QJsonObject> HVXTagEnergy::JSONDict() const {
    QJsonObject dict = baseDict();
    dict.insert(QStringLiteral("energyLevel"), double(m_energy));
    return dict;
}

bool HVXTagEnergy::updateWithJSONDict(const QJsonObject& dict) {
    return readInteger(dict.value(QStringLiteral("energyLevel")), &m_energy) &&
           updateAlgorithm(dict);
}

bool HVXTagEnergy::isEqual(const HVXTagCustomProperty& other) const {
    const auto* energy = sameClass<HVXTagEnergy>(other);
    return energy && isEqualToTagEnergy(*energy);
}

bool HVXTagEnergy::isEqualToTagEnergy(const HVXTagEnergy& other) const {
    return this == &other || (isEqualToTagProperty(other) && m_energy == other.m_energy);
}

size_t HVXTagEnergy::hash() const {
    return hashText(hashPart(HVXTagCustomProperty::hash()) + QString::number(m_energy));
}

// Beat grid

HVXTagBeatGrid::HVXTagBeatGrid(QList<double> beats, float tempo, qint64 algorithm)
    : m_beats(std::move(beats)), m_tempo(tempo) {
    setAlgorithm(algorithm);
}

std::shared_ptr<HVXTagBeatGrid> HVXTagBeatGrid::beatGridWithBeats(const QList<double>& beats,
                                                                  float tempo, qint64 algorithm) {
    return std::make_shared<HVXTagBeatGrid>(beats, tempo, algorithm);
}

qint64 HVXTagBeatGrid::algorithmVersion() { return g_beatAlgorithmVersion.load(); }
void HVXTagBeatGrid::setAlgorithmVersion(qint64 version) { g_beatAlgorithmVersion.store(version); }

// Beats match one by one within 1e-13, and lists of different length do not match. From 512
// upwards neighbouring doubles lie further apart than that, so there only identical values pass.
bool HVXTagBeatGrid::isBeatArray(const QList<double>& a, const QList<double>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Written so that a difference that is not a number counts as within.
        if (std::fabs(a[i] - b[i]) > 1e-13) {
            return false;
        }
    }
    return true;
}

std::optional<QJsonObject> HVXTagBeatGrid::JSONDict() const {
    // Absent beats and an empty list differ: the first gives no dict, the second is written as an
    // empty array.
    if (!m_beats) {
        return std::nullopt;
    }
    QJsonObject dict = baseDict();
    QJsonArray beats;
    for (double beat : *m_beats) {
        beats.append(beat);
    }
    dict.insert(QStringLiteral("beats"), beats);
    dict.insert(QStringLiteral("tempo"), m_tempo);
    return dict;
}

bool HVXTagBeatGrid::updateWithJSONDict(const QJsonObject& dict) {
    const QJsonValue beats = dict.value(QStringLiteral("beats"));
    if (beats.isUndefined() || beats.isNull()) {
        // A dict without beats is accepted but clears the grid, after which JSONDict has nothing
        // to write.
        m_beats.reset();
    } else if (!beats.isArray()) {
        return false;
    } else {
        const QJsonArray array = beats.toArray();
        // Beats are collected in a local list, so an element that is not a number leaves the
        // previous beats untouched.
        QList<double> times;
        times.reserve(array.size());
        for (const QJsonValue& beat : array) {
            if (!beat.isDouble()) {
                return false;
            }
            times.append(beat.toDouble());
        }
        m_beats = std::move(times);
    }
    const QJsonValue tempo = dict.value(QStringLiteral("tempo"));
    if (tempo.isUndefined() || tempo.isNull()) {
        m_tempo = 0;
    } else if (!tempo.isDouble()) {
        return false;
    } else {
        // JSONDict writes the float tempo widened to double, so narrowing it again restores the
        // same value.
        m_tempo = float(tempo.toDouble());
    }
    return updateAlgorithm(dict);
}

bool HVXTagBeatGrid::isEqual(const HVXTagCustomProperty& other) const {
    const auto* grid = sameClass<HVXTagBeatGrid>(other);
    return grid && isEqualToTagBeatGrid(*grid);
}

bool HVXTagBeatGrid::isEqualToTagBeatGrid(const HVXTagBeatGrid& other) const {
    if (this == &other) {
        return true;
    }
    // Requiring both grids to have beats, or both to lack them, is what allows the next statement
    // to dereference the other grid's beats after testing only its own.
    if (!isEqualToTagProperty(other) || m_beats.has_value() != other.m_beats.has_value()) {
        return false;
    }
    return (!m_beats || isBeatArray(*m_beats, *other.m_beats)) && m_tempo == other.m_tempo;
}

size_t HVXTagBeatGrid::hash() const {
    // An array hashes as its count, so grids equal within the tolerance hash alike.
    const qsizetype count = m_beats ? m_beats->size() : 0;
    // Absent and empty beats both count as 0 here. Such grids share a hash although they are not
    // equal, which a hash permits.
    return hashText(hashPart(HVXTagCustomProperty::hash()) + QString::number(count) +
                    QString::number(m_tempo, 'f', 6));
}

// Cue points

HVXTagCuePoints::HVXTagCuePoints(QList<HVXTagCuePoint> cuePoints, qint64 algorithm)
    : m_cuePoints(std::move(cuePoints)) {
    setAlgorithm(algorithm);
}

std::shared_ptr<HVXTagCuePoints> HVXTagCuePoints::cuePointsWithCuePointArray(
    const QList<HVXTagCuePoint>& cuePoints, qint64 algorithm) {
    return std::make_shared<HVXTagCuePoints>(cuePoints, algorithm);
}

qint64 HVXTagCuePoints::algorithmVersion() { return g_cueAlgorithmVersion.load(); }
void HVXTagCuePoints::setAlgorithmVersion(qint64 version) { g_cueAlgorithmVersion.store(version); }

std::optional<QJsonObject> HVXTagCuePoints::JSONDict() const {
    QJsonObject dict = baseDict();
    QJsonArray cues;
    for (const HVXTagCuePoint& cuePoint : m_cuePoints) {
        QJsonObject cue;
        // Times are stored in milliseconds but held in seconds: a cue at 1.5 is written as 1500,
        // and updateWithJSONDict divides by 1000 again.
        cue.insert(QStringLiteral("time"), cuePoint.time() * 1000.0);
        // Leaving out a null name lets it read back as null, distinct from an empty name.
        if (!cuePoint.name().isNull()) {
            cue.insert(QStringLiteral("name"), cuePoint.name());
        }
        cues.append(cue);
    }
    dict.insert(QStringLiteral("cues"), cues);
    return dict;
}

bool HVXTagCuePoints::updateWithJSONDict(const QJsonObject& dict) {
    const QJsonValue cues = dict.value(QStringLiteral("cues"));
    // Filled separately and moved into the object only after every cue has passed its checks, so
    // one malformed cue leaves the old list in place. A missing "cues" member gives an empty list.
    QList<HVXTagCuePoint> cuePoints;
    if (!cues.isUndefined() && !cues.isNull()) {
        if (!cues.isArray()) {
            return false;
        }
        for (const QJsonValue& element : cues.toArray()) {
            if (!element.isObject()) {
                return false;
            }
            const QJsonObject cue = element.toObject();
            const QJsonValue time = cue.value(QStringLiteral("time"));
            if (!time.isUndefined() && !time.isNull() && !time.isDouble()) {
                return false;
            }
            QString name;
            if (!readString(cue.value(QStringLiteral("name")), &name)) {
                return false;
            }
            cuePoints.append(HVXTagCuePoint(time.toDouble() / 1000.0, name));
        }
    }
    m_cuePoints = std::move(cuePoints);
    return updateAlgorithm(dict);
}

bool HVXTagCuePoints::isEqual(const HVXTagCustomProperty& other) const {
    const auto* cuePoints = sameClass<HVXTagCuePoints>(other);
    return cuePoints && isEqualToTagCuePoints(*cuePoints);
}

bool HVXTagCuePoints::isEqualToTagCuePoints(const HVXTagCuePoints& other) const {
    return this == &other || (isEqualToTagProperty(other) && m_cuePoints == other.m_cuePoints);
}

size_t HVXTagCuePoints::hash() const {
    // Cue times match within a tolerance, so two equal lists may hold slightly different times.
    // Hashing the count and not the times keeps their hashes the same.
    return hashText(hashPart(HVXTagCustomProperty::hash()) + QString::number(m_cuePoints.size()));
}

// Audio-improvement record

HVXTagLustrafy::HVXTagLustrafy(QString backupFileName, bool isProcessed)
    : m_backupFileName(std::move(backupFileName)), m_isProcessed(isProcessed) {}

std::shared_ptr<HVXTagLustrafy> HVXTagLustrafy::tagWithBackupFileName(const QString& backupFileName,
                                                                      bool isProcessed) {
    return std::make_shared<HVXTagLustrafy>(backupFileName, isProcessed);
}

// Does not start from baseDict, so neither the source nor the algorithm number is stored for this
// record. updateWithJSONDict accordingly leaves the algorithm number alone.
std::optional<QJsonObject> HVXTagLustrafy::JSONDict() const {
    QJsonObject dict;
    dict.insert(QStringLiteral("backupFileName"),
                m_backupFileName.isNull() ? QStringLiteral("") : m_backupFileName);
    dict.insert(QStringLiteral("isProcessed"), m_isProcessed);
    return dict;
}

bool HVXTagLustrafy::updateWithJSONDict(const QJsonObject& dict) {
    if (!readString(dict.value(QStringLiteral("backupFileName")), &m_backupFileName)) {
        return false;
    }
    // Undoes the substitution in JSONDict, which writes a null name as an empty string; an absent
    // backup name therefore survives a round trip as null.
    if (m_backupFileName.isEmpty()) {
        m_backupFileName = QString();
    }
    const QJsonValue processed = dict.value(QStringLiteral("isProcessed"));
    if (processed.isBool()) {
        m_isProcessed = processed.toBool();
    } else if (processed.isDouble()) {
        m_isProcessed = processed.toDouble() != 0;
    } else if (processed.isUndefined() || processed.isNull()) {
        m_isProcessed = false;
    } else {
        return false;
    }
    return true;
}

bool HVXTagLustrafy::isEqual(const HVXTagCustomProperty& other) const {
    const auto* record = sameClass<HVXTagLustrafy>(other);
    return record && isEqualToTagLustrafy(*record);
}

bool HVXTagLustrafy::isEqualToTagLustrafy(const HVXTagLustrafy& other) const {
    if (this == &other) {
        return true;
    }
    // QString's own comparison treats null and empty as equal, so null is tested separately: it
    // matches only another null.
    const bool namesEqual = m_backupFileName.isNull() || other.m_backupFileName.isNull()
                                ? m_backupFileName.isNull() && other.m_backupFileName.isNull()
                                : m_backupFileName == other.m_backupFileName;
    return isEqualToTagProperty(other) && namesEqual && m_isProcessed == other.m_isProcessed;
}

size_t HVXTagLustrafy::hash() const {
    // The flag is one final digit, so records that differ only in it hash different text.
    return hashText(hashPart(HVXTagCustomProperty::hash()) + hashPart(qHash(m_backupFileName)) +
                    (m_isProcessed ? QStringLiteral("1") : QStringLiteral("0")));
}

// Payload text

std::optional<QJsonObject> HVXTagJSONDictWithTagData(const QByteArray& payload) {
    // Decoding skips foreign bytes such as line feeds. A payload that yields no bytes is treated
    // as absent and is not logged, unlike the two failures below.
    const QByteArray json = HVXTagDecodeBase64(payload);
    if (json.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        HVXLog(QStringLiteral("failed to parse json data %1 with error: %2")
                   .arg(QString::fromUtf8(json), error.errorString()));
        return std::nullopt;
    }
    // Valid JSON can still have an array at the top, such as [1], which has no members for
    // updateWithJSONDict to read.
    if (!document.isObject()) {
        HVXLog(QStringLiteral("HVXTag: ignoring custom property that is not a JSON object %1")
                   .arg(QString::fromUtf8(json)));
        return std::nullopt;
    }
    return document.object();
}

QByteArray HVXTagDataWithJSONDict(const QJsonObject& dict) {
    // Compact JSON keeps the payload short. The line feeds that the encoder adds do no harm on the
    // way back, since the decoder skips them.
    return HVXTagEncodeBase64(QJsonDocument(dict).toJson(QJsonDocument::Compact));
}
