/*
 * Builds the comment, property and Serato cue access of a field-based tag on a few virtual
 * primitives that read, replace or remove one text field. Cue data passes through the same two
 * payload accessors as the custom properties. A cue write goes from the snapping setter to the raw
 * one, which derives each new payload from the stored one and then applies it.
 */
#include "HVXTagTextFields.h"

#include <taglib/tstring.h>

#include "HVXTagFLAC.h"
#include "HVXTagMP4.h"
#include "tags/HVXTagSeratoCues.h"

template <class Base, class Self>
HVXTagTextFields<Base, Self>::HVXTagTextFields(const HVXTagFieldNames& names)
    : HVXTagPropertyStorage<Base, Self>(names.properties), m_fieldNames(names) {}

template <class Base, class Self>
QList<HVXTagComment> HVXTagTextFields<Base, Self>::allComments() {
    // Only a null comment gives an empty list; an empty but non-null text still yields one primary
    // comment.
    const QString text = this->comment();
    if (text.isNull()) {
        return {};
    }
    HVXTagComment primary;
    primary.setComment(text);
    primary.setIsPrimary(true);
    return {primary};
}

template <class Base, class Self>
QByteArray HVXTagTextFields<Base, Self>::hvxTagPropertyData(const char* name) const {
    if (!name || !*name) {
        return QByteArray();
    }
    const QString text = fieldText(name);
    return text.isNull() ? QByteArray() : text.toUtf8();
}

template <class Base, class Self>
void HVXTagTextFields<Base, Self>::setHvxTagPropertyData(const QByteArray& payload,
                                                         const char* name) {
    if (!hasFields() || !name || !*name) {
        return;
    }
    // Tests for null, not for empty: an empty but non-null payload replaces the field's text
    // instead of removing the field.
    if (payload.isNull()) {
        removeField(name);
    } else {
        // The payload is plain ASCII base64.
        putFieldText(name, TagLib::String(payload.constData(), TagLib::String::Latin1));
    }
}

template <class Base, class Self>
HVXTagCuePointList HVXTagTextFields<Base, Self>::seratoCuePoints() {
    // Reads the current markers alone; the old marker field is written below but not consulted
    // here.
    return HVXMakeCuePointList(HVXTagSeratoCues::cuePoints(
        hvxTagPropertyData(m_fieldNames.seratoMarkers), HVXTagSeratoForm::Encoded));
}

template <class Base, class Self>
void HVXTagTextFields<Base, Self>::setSeratoCuePoints(const HVXTagCuePointList& cuePoints) {
    if (!hasFields()) {
        return;
    }
    // A null list pointer counts as an empty list, which is passed on unsnapped, without reading
    // the grid field.
    const QList<HVXTagCuePoint> cues = cuePoints ? *cuePoints : QList<HVXTagCuePoint>();
    setRawSeratoCuePoints(cues.isEmpty() ? cues
                                         : HVXTagSeratoCues::snappedCuePoints(
                                               cues, hvxTagPropertyData(m_fieldNames.seratoGrid),
                                               HVXTagSeratoForm::Encoded));
}

template <class Base, class Self>
void HVXTagTextFields<Base, Self>::setRawSeratoCuePoints(const QList<HVXTagCuePoint>& cuePoints) {
    if (!hasFields()) {
        return;
    }
    // Keep leaves the field untouched; Remove passes a null payload, which the setter turns into a
    // field removal.
    const auto apply = [this](const HVXTagSeratoPayloadUpdate& update, const char* name) {
        switch (update.action) {
            case HVXTagSeratoPayloadUpdate::Action::Keep:
                break;
            case HVXTagSeratoPayloadUpdate::Action::Remove:
                setHvxTagPropertyData(QByteArray(), name);
                break;
            case HVXTagSeratoPayloadUpdate::Action::Store:
                setHvxTagPropertyData(update.payload, name);
                break;
        }
    };
    // Both fields are updated from the same cue list, each starting from its own stored payload.
    if (const char* old = m_fieldNames.seratoOldMarkers) {
        apply(HVXTagSeratoCues::updatedOldMarkerPayload(hvxTagPropertyData(old), cuePoints,
                                                        HVXTagSeratoForm::Encoded),
              old);
    }
    const char* current = m_fieldNames.seratoMarkers;
    apply(HVXTagSeratoCues::updatedMarkerPayload(hvxTagPropertyData(current), cuePoints,
                                                 HVXTagSeratoForm::Encoded),
          current);
}

template <class Base, class Self>
bool HVXTagTextFields<Base, Self>::hasSeratoMetadata() {
    return someFieldNameContains(m_fieldNames.seratoNamePart);
}

// The template's members are defined in this source file, so a further back end needs its own
// instantiation here to link.
template class HVXTagTextFields<HVXTagID3, HVXTagFLAC>;
template class HVXTagTextFields<HVXTag, HVXTagMP4>;
