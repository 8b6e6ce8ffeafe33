/*
 * Hands the tags' cue look-ups and export requests on to the DJ exchange's own databases and
 * queues in namespace HVXDJ. Each of the four classes keeps its replaceable instance in a slot
 * made by the templates below, and callers fetch it anew through the static accessor. One mutex
 * guards the slots, but only while a pointer is copied or replaced; the work on the object itself
 * runs outside it.
 */
#include "HVXDJCollections.h"

#include <QUrl>
#include <mutex>

#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXRekordboxQueue.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "djexchange/HVXTraktorQueue.h"

namespace {
std::mutex g_sharedLock;

// One slot for each Object type, filled with a default instance on first use. The returned
// reference is to the slot itself, so use it only while holding g_sharedLock.
template <class Object>
std::shared_ptr<Object>& sharedSlot() {
    static std::shared_ptr<Object> slot = std::make_shared<Object>();
    return slot;
}

// Returns a copy of the pointer, so a caller's object stays alive even if setShared replaces it in
// the middle of a call.
template <class Object>
std::shared_ptr<Object> shared() {
    std::lock_guard lock(g_sharedLock);
    return sharedSlot<Object>();
}

template <class Object>
void setShared(std::shared_ptr<Object> object) {
    std::lock_guard lock(g_sharedLock);
    // Null becomes a fresh default, so shared() never returns null and its callers need no check.
    // The replaced object may be destroyed here with the lock still held, so its destructor must
    // not ask for a shared instance.
    sharedSlot<Object>() = object ? std::move(object) : std::make_shared<Object>();
}

QUrl fileURL(const QString& path) { return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path); }
}  // namespace

std::shared_ptr<HVXTraktorDatabase> HVXTraktorDatabase::sharedDatabase() {
    return shared<HVXTraktorDatabase>();
}
void HVXTraktorDatabase::setSharedDatabase(std::shared_ptr<HVXTraktorDatabase> database) {
    setShared(std::move(database));
}

bool HVXTraktorDatabase::isTraktorDBLoaded() const {
    // The HVXDJ:: qualifier is essential here and in the other forwards: without it the name means
    // this class, and the default instance would call itself endlessly.
    return HVXDJ::HVXTraktorDatabase::sharedDatabase()->isTraktorDBLoaded();
}

std::shared_ptr<const HVXTraktorTrack> HVXTraktorDatabase::trackForSongFileAtPath(
    const QString& path) const {
    const auto cues =
        HVXDJ::HVXTraktorDatabase::sharedDatabase()->cuesForSongFileAtURL(fileURL(path));
    // Null means the file has no entry; an entry with no cues still gives a track with an empty
    // list, and isInTraktorDB relies on that difference.
    if (!cues) {
        return nullptr;
    }
    auto track = std::make_shared<HVXTraktorTrack>();
    for (const HVXDJ::HVXTraktorCuePoint& cue : *cues) {
        track->cues.append({cue.type(), cue.name(), cue.startTime()});
    }
    return track;
}

bool HVXTraktorDatabase::canExportToTraktor(HVXError* error) const {
    // A static function of the exchange class, so unlike the look-ups it needs no shared instance.
    return HVXDJ::HVXTraktorDatabase::canExportToTraktor(error);
}

std::shared_ptr<HVXRekordboxDatabase> HVXRekordboxDatabase::sharedDatabase() {
    return shared<HVXRekordboxDatabase>();
}
void HVXRekordboxDatabase::setSharedDatabase(std::shared_ptr<HVXRekordboxDatabase> database) {
    setShared(std::move(database));
}

bool HVXRekordboxDatabase::isRekordboxDBLoaded() const {
    return HVXDJ::HVXRekordboxDatabase::sharedDatabase()->isRekordboxDBLoaded();
}

std::shared_ptr<const HVXRekordboxTrack> HVXRekordboxDatabase::trackForSongFileAtPath(
    const QString& path) const {
    const auto cues =
        HVXDJ::HVXRekordboxDatabase::sharedDatabase()->cuesForSongFileAtURL(fileURL(path));
    if (!cues) {
        return nullptr;
    }
    auto track = std::make_shared<HVXRekordboxTrack>();
    for (const HVXDJ::HVXRekordboxCuePoint& cue : *cues) {
        // The number is passed on unchanged, because HVXTag tells memory cues (-1) from hot cues
        // by it.
        track->cues.append({cue.num(), cue.name(), cue.start()});
    }
    return track;
}

bool HVXRekordboxDatabase::canExportToRekordbox(HVXError* error) const {
    return HVXDJ::HVXRekordboxDatabase::canExportToRekordbox(error);
}

std::shared_ptr<HVXTraktorQueue> HVXTraktorQueue::sharedQueue() {
    return shared<HVXTraktorQueue>();
}
void HVXTraktorQueue::setSharedQueue(std::shared_ptr<HVXTraktorQueue> queue) {
    setShared(std::move(queue));
}

void HVXTraktorQueue::setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                                   HVXDJExistingCues existingCues) {
    HVXDJ::HVXTraktorQueue::sharedQueue()->setCuePoints(cuePoints, path, existingCues);
}
void HVXTraktorQueue::reload(HVXDJCollectionCompletion completion) {
    // The callback is moved on, so this object keeps no copy and has no part in when it is called.
    HVXDJ::HVXTraktorQueue::sharedQueue()->reload(std::move(completion));
}
void HVXTraktorQueue::save(HVXDJCollectionCompletion completion) {
    HVXDJ::HVXTraktorQueue::sharedQueue()->save(std::move(completion));
}
void HVXTraktorQueue::cancel() { HVXDJ::HVXTraktorQueue::sharedQueue()->cancel(); }

std::shared_ptr<HVXRekordboxQueue> HVXRekordboxQueue::sharedQueue() {
    return shared<HVXRekordboxQueue>();
}
void HVXRekordboxQueue::setSharedQueue(std::shared_ptr<HVXRekordboxQueue> queue) {
    setShared(std::move(queue));
}

void HVXRekordboxQueue::setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                                     bool hotCues, bool memoryCues,
                                     HVXDJExistingCues existingCues) {
    // The two flags tell the queue which kinds of cue the list stands for: HVXTag passes true,
    // false for hot cues, false, true for memory cues and true, true for both.
    HVXDJ::HVXRekordboxQueue::sharedQueue()->setCuePoints(cuePoints, path, hotCues, memoryCues,
                                                          existingCues);
}
void HVXRekordboxQueue::reload(HVXDJCollectionCompletion completion) {
    HVXDJ::HVXRekordboxQueue::sharedQueue()->reload(std::move(completion));
}
void HVXRekordboxQueue::save(HVXDJCollectionCompletion completion) {
    HVXDJ::HVXRekordboxQueue::sharedQueue()->save(std::move(completion));
}
void HVXRekordboxQueue::cancel() { HVXDJ::HVXRekordboxQueue::sharedQueue()->cancel(); }
