#pragma once
/*
 * One "TRACK" element of the Rekordbox collection file and its "POSITION_MARK" cue marks.
 *
 * Marks are values. A mark read from the file remembers its element; a mark made from a cue
 * point has none and gets one when its track is written. A track is written only when its cue
 * list (or its placeholder mark) differs from what its element holds: then "DateModified" is
 * set, the elements of removed marks go and new marks follow the last kept one; a mark equal to
 * one in the file keeps that element as it stands (its attributes, their text and its place).
 * Marks that do not read as a cue (no "Start") stay too, unless they are the placeholder.
 * Untouched tracks stay as read.
 *
 * Tracks share their collection's lock: every member locks it, so the tag layer may read
 * cues() (a copy) on any thread while the export queue changes and writes tracks.
 */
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

class HVXRekordboxCuePoint {
public:
    HVXRekordboxCuePoint() = default;

    // A cue (type 0) at the cue point's time: num -1 for a memory cue, else the hot-cue slot.
    static HVXRekordboxCuePoint rekordboxCueWithCuePoint(const HVXTagCuePoint& cuePoint,
                                                         qint64 index);
    // Null for an element that is not "POSITION_MARK" or whose "Start" is missing or no number.
    // The name comes from names when given.
    static std::optional<HVXRekordboxCuePoint> fromXMLElement(const pugi::xml_node& element,
                                                              HVXDJTextPool* names = nullptr);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    double start() const { return m_start; }
    void setStart(double start) { m_start = start; }
    double end() const { return m_end; }
    void setEnd(double end) { m_end = end; }
    qint64 num() const { return m_num; }
    void setNum(qint64 num) { m_num = num; }
    // The element the mark was read from or last written to; null for a new mark.
    pugi::xml_node xmlElement() const { return m_element; }

    // Writes the values into an element: "Name" (dropped when empty), "End" (loops only),
    // "Start", "Type", "Num"; attributes of other names stay where they are.
    void updateXMLElement(pugi::xml_node element) const;
    // Fills a new, empty element in the order Name, Type, Start, End, Num.
    void fillNewXMLElement(pugi::xml_node element) const;

    // Same type and slot, start equal to the microsecond, for loops the end too, equal names.
    bool isEqualToRekordboxCuePoint(const HVXRekordboxCuePoint& other) const;
    bool operator==(const HVXRekordboxCuePoint& other) const {
        return isEqualToRekordboxCuePoint(other);
    }
    size_t hash() const;
    QString typeName() const;
    QString description() const;

private:
    friend class HVXRekordboxTrack;
    friend class HVXDJCollectionTrack<HVXRekordboxCuePoint>;

    QString m_name;
    qint64 m_type = 0;
    double m_start = 0;
    double m_end = 0;
    qint64 m_num = 0;
    pugi::xml_node m_element;
    // Its position among the file's marks while its track's element is not built; else -1.
    qint32 m_fileIndex = -1;
};

class HVXRekordboxTrack : public HVXDJCollectionTrack<HVXRekordboxCuePoint> {
public:
    // A track of its own new, empty "TRACK" element.
    HVXRekordboxTrack();
    // Reads the element of a collection document; the track keeps the document alive and
    // guards it with the collection's lock. Cue names come from cueNames when given. With a
    // piece, the element is a passing one parsed from it, and the track keeps the piece.
    HVXRekordboxTrack(pugi::xml_node element, std::shared_ptr<pugi::xml_document> document,
                      Lock lock, HVXDJTextPool* cueNames = nullptr, HVXDJSourcePiece piece = {});

    // "TrackID" as the file holds it; nothing when it holds no unsigned 64-bit number.
    std::optional<quint64> trackId() const { return m_trackId; }

    void removeAllCues(bool removeHotCues, bool removeMemoryCues);

    bool forceDummyCuePoint() const;
    void setForceDummyCuePoint(bool force);

    // Beat times in seconds from the "TEMPO" sections, or nothing when the sections, the
    // tempo (1 to 999 BPM) or "TotalTime" (up to a day) are missing or out of range.
    std::optional<std::vector<double>> beatTimes() const;

    void updateXMLElement() override;
    QString description() const;

protected:
    // A hot cue takes the place of the cue on its slot; memory cues (slot -1) are added.
    qsizetype replacedCue(const HVXRekordboxCuePoint& cue) const override;
    const char* cueElementName() const override { return "POSITION_MARK"; }
    // A mark that reads as a cue, or the placeholder; other programs' marks stay.
    bool ownsCueElement(pugi::xml_node element) const override;

private:
    void read(HVXDJTextPool* cueNames, HVXDJSourcePiece piece);
    void markChanged() { m_xmlNeedsUpdate = true; }

    std::optional<quint64> m_trackId;
    bool m_forceDummyCuePoint = false;
    // What the element holds now: whether it is only our placeholder, and the marks.
    bool m_writtenPlaceholder = false;
    QList<HVXRekordboxCuePoint> m_writtenCues;
};

}  // namespace HVXDJ
