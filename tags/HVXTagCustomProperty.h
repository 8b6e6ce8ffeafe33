#pragma once
/*
 * The analysis results stored in tags: key, energy, beat grid, cue points (each with the version
 * of the algorithm that made it) and the audio-improvement record. In a file each is its payload
 * text: the dictionary form as compact JSON, base64-encoded (HVXTagBase64).
 *
 * Properties compare by value, never by payload text, so a file tagged elsewhere is not rewritten
 * for its formatting alone. Payloads of the wrong shape (a number under "key", a string under
 * "beats", a top level that is not an object) give no property and one log line.
 *
 * The algorithm-version stores are process-wide atomics: the version request writes them on its
 * own thread while tag writers read them.
 */
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "djexchange/HVXTagCuePoint.h"

class HVXTagCustomProperty {
public:
    virtual ~HVXTagCustomProperty() = default;

    // Every property of this system answers "harmovexia"; written, never read back.
    static QString source();

    qint64 algorithm() const { return m_algorithm; }
    void setAlgorithm(qint64 algorithm) { m_algorithm = algorithm; }

    // The dictionary form; nullopt where the property has none.
    virtual std::optional<QJsonObject> JSONDict() const = 0;
    // Reads the dictionary form; false when a value has the wrong JSON type.
    virtual bool updateWithJSONDict(const QJsonObject& dict) = 0;

    // The payload text of the dictionary form, or a null byte array when there is none.
    QByteArray tagData() const;

    // Same source and algorithm.
    bool isEqualToTagProperty(const HVXTagCustomProperty& other) const;
    // The class's own equality when other is of the receiver's class, else false.
    virtual bool isEqual(const HVXTagCustomProperty& other) const = 0;
    virtual size_t hash() const;

    // A new property read from the dictionary, or null for no dictionary or a wrong shape.
    template <class Property>
    static std::shared_ptr<Property> propertyWithJSONDict(const std::optional<QJsonObject>& dict);
    // The same from payload text.
    template <class Property>
    static std::shared_ptr<Property> propertyWithTagData(const QByteArray& payload);

protected:
    static void logWrongShape(const QJsonObject& dict);
    QJsonObject baseDict() const;
    // Reads "algorithm"; false when it is not a number.
    bool updateAlgorithm(const QJsonObject& dict);

private:
    qint64 m_algorithm = 0;
};

class HVXTagKey : public HVXTagCustomProperty {
public:
    HVXTagKey() = default;
    HVXTagKey(QString key, qint64 algorithm);
    static std::shared_ptr<HVXTagKey> keyWithKey(const QString& key, qint64 algorithm);

    static QString algorithmKey() { return QStringLiteral("Key"); }
    static qint64 algorithmVersion();
    static void setAlgorithmVersion(qint64 version);

    const QString& key() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }

    std::optional<QJsonObject> JSONDict() const override;
    bool updateWithJSONDict(const QJsonObject& dict) override;
    bool isEqual(const HVXTagCustomProperty& other) const override;
    bool isEqualToTagKey(const HVXTagKey& other) const;
    size_t hash() const override;

private:
    QString m_key;
};

class HVXTagEnergy : public HVXTagCustomProperty {
public:
    HVXTagEnergy() = default;
    HVXTagEnergy(qint64 energy, qint64 algorithm);
    static std::shared_ptr<HVXTagEnergy> keyWithEnergy(qint64 energy, qint64 algorithm);

    static QString algorithmKey() { return QStringLiteral("Energy"); }
    static qint64 algorithmVersion();
    static void setAlgorithmVersion(qint64 version);

    qint64 energy() const { return m_energy; }
    void setEnergy(qint64 energy) { m_energy = energy; }

    std::optional<QJsonObject> JSONDict() const override;
    bool updateWithJSONDict(const QJsonObject& dict) override;
    bool isEqual(const HVXTagCustomProperty& other) const override;
    bool isEqualToTagEnergy(const HVXTagEnergy& other) const;
    size_t hash() const override;

private:
    qint64 m_energy = 0;
};

class HVXTagBeatGrid : public HVXTagCustomProperty {
public:
    HVXTagBeatGrid() = default;
    // The tempo passes through a 32-bit float, as the payload reader reads it.
    HVXTagBeatGrid(QList<double> beats, float tempo, qint64 algorithm);
    static std::shared_ptr<HVXTagBeatGrid> beatGridWithBeats(const QList<double>& beats,
                                                             float tempo, qint64 algorithm);

    static QString algorithmKey() { return QStringLiteral("BeatGrid"); }
    static qint64 algorithmVersion();
    static void setAlgorithmVersion(qint64 version);

    // Beat times in seconds; nullopt is "no beats" (no dictionary form).
    const std::optional<QList<double>>& beats() const { return m_beats; }
    void setBeats(std::optional<QList<double>> beats) { m_beats = std::move(beats); }
    double tempo() const { return m_tempo; }
    void setTempo(double tempo) { m_tempo = tempo; }

    // Same length and every pair within 1e-13 s (a difference that is not a number counts as
    // within).
    static bool isBeatArray(const QList<double>& a, const QList<double>& b);

    std::optional<QJsonObject> JSONDict() const override;
    bool updateWithJSONDict(const QJsonObject& dict) override;
    bool isEqual(const HVXTagCustomProperty& other) const override;
    bool isEqualToTagBeatGrid(const HVXTagBeatGrid& other) const;
    size_t hash() const override;

private:
    std::optional<QList<double>> m_beats;
    double m_tempo = 0;
};

class HVXTagCuePoints : public HVXTagCustomProperty {
public:
    HVXTagCuePoints() = default;
    HVXTagCuePoints(QList<HVXTagCuePoint> cuePoints, qint64 algorithm);
    static std::shared_ptr<HVXTagCuePoints> cuePointsWithCuePointArray(
        const QList<HVXTagCuePoint>& cuePoints, qint64 algorithm);

    static QString algorithmKey() { return QStringLiteral("CuePoints"); }
    static qint64 algorithmVersion();
    static void setAlgorithmVersion(qint64 version);

    const QList<HVXTagCuePoint>& cuePoints() const { return m_cuePoints; }
    void setCuePoints(const QList<HVXTagCuePoint>& cuePoints) { m_cuePoints = cuePoints; }

    std::optional<QJsonObject> JSONDict() const override;
    bool updateWithJSONDict(const QJsonObject& dict) override;
    bool isEqual(const HVXTagCustomProperty& other) const override;
    bool isEqualToTagCuePoints(const HVXTagCuePoints& other) const;
    size_t hash() const override;

private:
    QList<HVXTagCuePoint> m_cuePoints;
};

// The audio-improvement product's record; it has neither source nor algorithm in its dictionary.
class HVXTagLustrafy : public HVXTagCustomProperty {
public:
    HVXTagLustrafy() = default;
    HVXTagLustrafy(QString backupFileName, bool isProcessed);
    static std::shared_ptr<HVXTagLustrafy> tagWithBackupFileName(const QString& backupFileName,
                                                                 bool isProcessed);

    const QString& backupFileName() const { return m_backupFileName; }
    void setBackupFileName(const QString& name) { m_backupFileName = name; }
    bool isProcessed() const { return m_isProcessed; }
    void setIsProcessed(bool isProcessed) { m_isProcessed = isProcessed; }

    std::optional<QJsonObject> JSONDict() const override;
    bool updateWithJSONDict(const QJsonObject& dict) override;
    bool isEqual(const HVXTagCustomProperty& other) const override;
    bool isEqualToTagLustrafy(const HVXTagLustrafy& other) const;
    size_t hash() const override;

private:
    QString m_backupFileName;
    bool m_isProcessed = false;
};

// Payload text to dictionary: nullopt for a payload that decodes to nothing (silently), JSON that
// does not parse or a top level that is not an object (one log line each).
std::optional<QJsonObject> HVXTagJSONDictWithTagData(const QByteArray& payload);
// Dictionary to payload text.
QByteArray HVXTagDataWithJSONDict(const QJsonObject& dict);

template <class Property>
std::shared_ptr<Property> HVXTagCustomProperty::propertyWithJSONDict(
    const std::optional<QJsonObject>& dict) {
    if (!dict) {
        return nullptr;
    }
    auto property = std::make_shared<Property>();
    if (!property->updateWithJSONDict(*dict)) {
        logWrongShape(*dict);
        return nullptr;
    }
    return property;
}

template <class Property>
std::shared_ptr<Property> HVXTagCustomProperty::propertyWithTagData(const QByteArray& payload) {
    return propertyWithJSONDict<Property>(HVXTagJSONDictWithTagData(payload));
}
