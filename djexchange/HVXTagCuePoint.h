#pragma once
/*
 * One cue point exchanged between the application, the tags and the DJ exports: a time in seconds
 * and an optional name (a null QString is no name).
 *
 * Lists travel as shared immutable lists (HVXTagCuePointList); the DJ-collection setters compare
 * them by identity, so the same list object queues once and an equal list in a new object again.
 */
#include <QList>
#include <QString>
#include <memory>

class HVXTagCuePoint {
public:
    HVXTagCuePoint() = default;
    HVXTagCuePoint(double time, QString name) : m_time(time), m_name(std::move(name)) {}

    static HVXTagCuePoint cuePointWithTime(double time, const QString& name) {
        return HVXTagCuePoint(time, name);
    }

    double time() const { return m_time; }
    void setTime(double time) { m_time = time; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // Times within 0.001 s and names both absent or equal.
    bool operator==(const HVXTagCuePoint& other) const;

    // The hash of the text "name-time" with the time to three decimals (an absent name is
    // "(null)"), so it follows the time only to the millisecond.
    size_t hash() const;
    // "<HVXTagCuePoint: address>" followed by the name and the time.
    QString description() const;

private:
    double m_time = 0;
    QString m_name;
};

using HVXTagCuePointList = std::shared_ptr<const QList<HVXTagCuePoint>>;

inline HVXTagCuePointList HVXMakeCuePointList(QList<HVXTagCuePoint> cuePoints) {
    return std::make_shared<const QList<HVXTagCuePoint>>(std::move(cuePoints));
}

// Element by element with the cue point's equality; a null list equals only a null list.
bool HVXTagCuePointListsEqual(const HVXTagCuePointList& a, const HVXTagCuePointList& b);
