// HVXTagID3: the Serato cue payloads in GEOB frames. The frames are found and stored here; the
// conversion between cues and payloads is the shared one of the DJ exchange.
#include <taglib/id3v2tag.h>

#include "HVXTagID3.h"
#include "tags/HVXTagSeratoCues.h"

namespace {
constexpr char kMarkersFrame[] = "Serato Markers2";
constexpr char kOldMarkersFrame[] = "Serato Markers_";
constexpr char kGridFrame[] = "Serato BeatGrid";

// Carries out what the payload conversion decided for one frame. Keep leaves the frame alone, and
// Remove goes through the same setter as Store, with a null QByteArray in place of a payload.
void apply(HVXTagID3& tag, const HVXTagSeratoPayloadUpdate& update, const char* description) {
    switch (update.action) {
        case HVXTagSeratoPayloadUpdate::Action::Keep:
            break;
        case HVXTagSeratoPayloadUpdate::Action::Remove:
            tag.setHvxTagPropertyData(QByteArray(), description);
            break;
        case HVXTagSeratoPayloadUpdate::Action::Store:
            tag.setHvxTagPropertyData(update.payload, description);
            break;
    }
}

// A null cue list counts as no cues, so both setters below can pass one on without a check of
// their own.
QList<HVXTagCuePoint> listOf(const HVXTagCuePointList& cuePoints) {
    return cuePoints ? *cuePoints : QList<HVXTagCuePoint>();
}
}  // namespace

HVXTagCuePointList HVXTagID3::seratoCuePoints() {
    return HVXMakeCuePointList(
        HVXTagSeratoCues::cuePoints(hvxTagPropertyData(kMarkersFrame), HVXTagSeratoForm::Raw));
}

void HVXTagID3::setSeratoCuePoints(const HVXTagCuePointList& cuePoints) {
    if (!m_v2Tag) {
        return;
    }
    // The cues go through the tag's own beat grid payload first; the raw setter then does the
    // storing for both entry points.
    setRawSeratoCuePoints(HVXMakeCuePointList(HVXTagSeratoCues::snappedCuePoints(
        listOf(cuePoints), hvxTagPropertyData(kGridFrame), HVXTagSeratoForm::Raw)));
}

void HVXTagID3::setRawSeratoCuePoints(const HVXTagCuePointList& cuePoints) {
    if (!m_v2Tag) {
        return;
    }
    const QList<HVXTagCuePoint> list = listOf(cuePoints);
    apply(*this,
          HVXTagSeratoCues::updatedOldMarkerPayload(hvxTagPropertyData(kOldMarkersFrame), list,
                                                    HVXTagSeratoForm::Raw),
          kOldMarkersFrame);
    apply(*this,
          HVXTagSeratoCues::updatedMarkerPayload(hvxTagPropertyData(kMarkersFrame), list,
                                                 HVXTagSeratoForm::Raw),
          kMarkersFrame);
    // Serato expects its current markers behind every other frame.
    if (TagLib::ID3v2::Frame* frame = findGEOBFrame(kMarkersFrame)) {
        // The false keeps removeFrame() from deleting the frame, since the same pointer is handed
        // back on the next line. addFrame() appends it to the end of the tag's frame list, and the
        // tag owns it again.
        m_v2Tag->removeFrame(frame, false);
        m_v2Tag->addFrame(frame);
    }
}
