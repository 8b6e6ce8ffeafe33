#pragma once
/*
 * HVXTagTextFields<Base, Self>: what the back ends whose tag is a map of named text fields share
 * (FLAC's Xiph comment, the MP4 item list): the custom properties and the Serato cues are fields
 * holding their payload text (stored as Latin-1, read back as the UTF-8 of the field's strings
 * joined with spaces), and the file's one comment is its primary comment.
 *
 * Self provides the field primitives; the writing ones are called only while hasFields().
 */
#include <QByteArray>
#include <QList>
#include <QString>

#include "HVXTag.h"
#include "HVXTagPropertyStorage.h"

namespace TagLib {
class String;
}

// The field names of a format.
struct HVXTagFieldNames {
    HVXTagPropertyNames properties;
    const char* seratoMarkers;
    // Null where the format keeps only the current markers.
    const char* seratoOldMarkers;
    const char* seratoGrid;
    // Part of the name of every Serato field.
    const char* seratoNamePart;
};

template <class Base, class Self>
class HVXTagTextFields : public HVXTagPropertyStorage<Base, Self> {
public:
    QList<HVXTagComment> allComments() override;

    // The payload text of the field, or a null array (no tag, no name, no field).
    QByteArray hvxTagPropertyData(const char* name) const;
    // Stores the payload in the field, or removes the field for a null payload.
    void setHvxTagPropertyData(const QByteArray& payload, const char* name);

    // Serato: the current markers, in their base64 form.
    HVXTagCuePointList seratoCuePoints() override;
    // Snaps the cues to the Serato beat grid first.
    void setSeratoCuePoints(const HVXTagCuePointList& cuePoints) override;
    void setRawSeratoCuePoints(const QList<HVXTagCuePoint>& cuePoints);
    bool hasSeratoMetadata() override;

protected:
    // `names` must outlive the tag (a constant of the back end).
    explicit HVXTagTextFields(const HVXTagFieldNames& names);

    virtual bool hasFields() const = 0;
    // The field's strings joined with spaces; null when there is no such field.
    virtual QString fieldText(const char* name) const = 0;
    // Replaces the field by one holding `text`.
    virtual void putFieldText(const char* name, const TagLib::String& text) = 0;
    virtual void removeField(const char* name) = 0;
    virtual bool someFieldNameContains(const char* text) const = 0;

private:
    const HVXTagFieldNames& m_fieldNames;
};
