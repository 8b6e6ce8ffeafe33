#pragma once
/*
 * Entries of the Traktor collection file ("collection.nml"): HVXTraktorTrack wraps one
 * COLLECTION/ENTRY, HVXTraktorCuePoint one CUE_V2, HVXTraktorPlaylist one playlist NODE.
 *
 * Cues are values. A cue read from the file keeps its element, which is written back exactly as
 * read (a grid marker's HOTCUE -1 stays -1). A new cue gets an element when its track is written:
 * NAME (when not empty), DISPL_ORDER, TYPE, START, LEN, REPEATS, HOTCUE, times in milliseconds
 * with six decimals. A track whose cue list changed keeps the CUE_V2 children of its remaining
 * cues where they stand, adds the new ones behind them and gets a modification stamp from its
 * audio file. A new hot cue replaces the cue on its slot. Tracks share their collection's lock.
 */
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "HVXDJCollectionTrack.h"
#include "HVXDJTextPool.h"
#include "djexchange/HVXTagCuePoint.h"

namespace HVXDJ {

class HVXTraktorCuePoint {
public:
    HVXTraktorCuePoint() = default;
    // A plain cue (type 0, length 0) on hot cue index.
    static HVXTraktorCuePoint traktorCueWithCuePoint(const HVXTagCuePoint& cuePoint, qint64 index);
    // The name comes from names when given.
    static std::optional<HVXTraktorCuePoint> fromXMLElement(const pugi::xml_node& element,
                                                            HVXDJTextPool* names = nullptr);

    const QString& name() const { return m_name; }
    qint64 type() const { return m_type; }
    double startTime() const { return m_startTime; }
    double length() const { return m_length; }
    double endTime() const { return m_startTime + m_length; }
    // -1 for a grid marker (type 4), whatever is stored.
    qint64 index() const { return m_type == 4 ? -1 : m_index; }
    pugi::xml_node xmlElement() const { return m_element; }

    void fillNewXMLElement(pugi::xml_node element) const;
    // The values as a new element would hold them when read back.
    HVXTraktorCuePoint normalized() const;

    // Same type, index, start and length to the microsecond, and equal names; a missing name on
    // either side makes two cues unequal.
    bool isEqualToTraktorCuePoint(const HVXTraktorCuePoint& other) const;
    bool operator==(const HVXTraktorCuePoint& other) const {
        return isEqualToTraktorCuePoint(other);
    }
    size_t hash() const;
    QString typeName() const;

private:
    friend class HVXTraktorTrack;
    friend class HVXDJCollectionTrack<HVXTraktorCuePoint>;

    QString m_name;
    qint64 m_type = 0;
    double m_startTime = 0;
    double m_length = 0;
    qint64 m_index = 0;
    pugi::xml_node m_element;
    // Its position among the file's cues while its track's element is not built; else -1.
    qint32 m_fileIndex = -1;
};

class HVXTraktorTrack : public HVXDJCollectionTrack<HVXTraktorCuePoint> {
public:
    // Cue names come from cueNames when given. With a piece, the element is a passing one parsed
    // from it, and the track keeps the piece.
    HVXTraktorTrack(pugi::xml_node element, std::shared_ptr<pugi::xml_document> document, Lock lock,
                    HVXDJTextPool* cueNames = nullptr, HVXDJSourcePiece piece = {});

    // The label of the root filesystem, or empty; entries on other volumes live under
    // "/Volumes/<VOLUME>".
    static QString bootVolumeName();

    // VOLUME, DIR and FILE of the entry's location, joined: the key playlists name it by.
    QString uniqueID() const;

    void removeAllCues();

    // From the grid markers, each stepping at its own GRID/@BPM (else TEMPO/@BPM, which must be
    // 1 to 999) up to the next marker, and INFO's play time (up to a day).
    std::optional<std::vector<double>> beatTimes() const;
    // MODIFIED_DATE (UTC day) plus MODIFIED_TIME seconds; invalid when unreadable.
    QDateTime modificationDate() const;

    void updateXMLElement() override;

protected:
    // A cue without an element is kept as a new element would hold it.
    HVXTraktorCuePoint cueToInsert(const HVXTraktorCuePoint& cue) const override;
    // A hot cue takes the place of the cue on its slot.
    qsizetype replacedCue(const HVXTraktorCuePoint& cue) const override;
    const char* cueElementName() const override { return "CUE_V2"; }

private:
    std::optional<std::vector<double>> beatTimesOfElement(pugi::xml_node element) const;
};

class HVXTraktorPlaylist {
public:
    HVXTraktorPlaylist(const pugi::xml_node& element,
                       const QHash<QString, std::shared_ptr<HVXTraktorTrack>>& trackMap);
    const QString& name() const { return m_name; }
    const QList<std::shared_ptr<HVXTraktorTrack>>& tracks() const { return m_tracks; }

private:
    QString m_name;
    QList<std::shared_ptr<HVXTraktorTrack>> m_tracks;
};

}  // namespace HVXDJ
