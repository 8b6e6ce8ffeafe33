/*
 * Builds the managed object model of the song library: the entities with their attributes, their
 * relationships and the factories that create their objects. makeModel declares them for a given
 * version, and the two public functions hand out shared instances, each built on first request and
 * then kept. Attribute and relationship names are the keys the entity classes read and write by,
 * so a name changed here must change there too.
 */
#include "HVXDataEntities.h"

#include "HVXDataCollection.h"
#include "HVXDataCuePoint.h"
#include "HVXDataSong.h"
#include "HVXDataSongEnergySegment.h"
#include "HVXDataSongKeySegment.h"
#include "HVXDataSongWaveform.h"

namespace {

// Returns a function that makes a new T at each call, which lets the model create objects of the
// right class from an entity description alone.
template <class T>
HVXEntityDescription::Factory factory() {
    return [] { return std::make_shared<T>(); };
}

// Any version but HVXDataModelPathVersion yields the current layout, labelled with the number
// passed in, so unknown versions must be turned away before this call.
std::shared_ptr<const HVXManagedObjectModel> makeModel(int version) {
    using T = HVXAttributeType;
    using R = HVXDeleteRule;
    const bool pathSongs = version == HVXDataModelPathVersion;
    // Each relationship names its target entity, its inverse there and whether it holds many
    // objects. The cascade rules make a deleted song take its segments, cue points and waveform
    // along, while its collections merely lose it.
    const HVXEntityDescription song(
        HVXSongEntityName,
        {pathSongs ? HVXAttributeDescription{"path", T::String}
                   : HVXAttributeDescription{"bookmarkData", T::Binary},
         {"artist", T::String},
         {"album", T::String},
         {"name", T::String},
         {"comment", T::String},
         {"genre", T::String},
         {"isPersonalized", T::Boolean},
         {"hasArtwork", T::Boolean},
         {"key", T::String},
         {"secondKey", T::String},
         {"tempo", T::Float},
         {"pitch", T::Float},
         {"energy", T::Float},
         {"volume", T::Float},
         {"clippedPeakCount", T::Integer32},
         {"beats", T::Transformable},
         {"analysisDate", T::Date},
         {"modificationDate", T::Date},
         {"syncDate", T::Date},
         {"fingerPrint", T::String},
         {"cloudSyncTrackID", T::String},
         {"tagUpdateDate", T::Date},
         {"grouping", T::String},
         {"tagKey", T::String},
         {"tagEnergy", T::Integer16},
         {"tagTempo", T::Integer16},
         {"year", T::Integer16},
         {"hasID3v1", T::Boolean},
         {"hasID3v2", T::Boolean},
         {"hasSerato", T::Boolean},
         {"hasTraktor", T::Boolean},
         {"tagComments", T::Binary},
         {"bitrate", T::Integer32},
         {"rating", T::Integer16}},
        {{"keySegments", HVXKeySegmentEntityName, "song", true, R::Cascade},
         {"energySegments", HVXEnergySegmentEntityName, "song", true, R::Cascade},
         {"cuePoints", HVXCuePointEntityName, "song", true, R::Cascade},
         {"waveform", HVXWaveformEntityName, "song", false, R::Cascade},
         {"collections", HVXCollectionEntityName, "songs", true, R::Nullify}},
        factory<HVXDataSong>());
    // "songs" and "collections" are each other's inverse and both to-many, so one song can be in
    // several collections, and deleting a collection deletes no song.
    const HVXEntityDescription collection(
        HVXCollectionEntityName,
        {{"isLibrary", T::Boolean},
         {"name", T::String},
         {"index", T::Integer16},
         {"filter", T::String}},
        {{"songs", HVXSongEntityName, "collections", true, R::Nullify}},
        factory<HVXDataCollection>());
    // The inverse side is to-one and nullifies: deleting a segment detaches it from its song and
    // leaves the song in place. The energy segments, cue points and waveform follow the same
    // pattern.
    const HVXEntityDescription keySegment(
        HVXKeySegmentEntityName,
        {{"startTime", T::Double},
         {"length", T::Double},
         {"key", T::String},
         {"energy", T::Float},
         {"volume", T::Float},
         {"confidence", T::Float},
         {"singleNote", T::Boolean}},
        {{"song", HVXSongEntityName, "keySegments", false, R::Nullify}},
        factory<HVXDataSongKeySegment>());
    const HVXEntityDescription energySegment(
        HVXEnergySegmentEntityName,
        {{"energy", T::Float},
         {"startTime", T::Double},
         {"length", T::Double},
         {"comment", T::String}},
        {{"song", HVXSongEntityName, "energySegments", false, R::Nullify}},
        factory<HVXDataSongEnergySegment>());
    const HVXEntityDescription cuePoint(
        HVXCuePointEntityName,
        {{"time", T::Double}, {"energyLevel", T::Integer16}, {"name", T::String}},
        {{"song", HVXSongEntityName, "cuePoints", false, R::Nullify}}, factory<HVXDataCuePoint>());
    const HVXEntityDescription waveform(
        HVXWaveformEntityName, {{"object", T::Transformable}},
        {{"song", HVXSongEntityName, "waveform", false, R::Nullify}},
        factory<HVXDataSongWaveform>());
    return std::make_shared<HVXManagedObjectModel>(
        version, QList<HVXEntityDescription>{song, collection, keySegment, energySegment, cuePoint,
                                             waveform});
}

}  // namespace

std::shared_ptr<const HVXManagedObjectModel> HVXDataModel() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const std::shared_ptr<const HVXManagedObjectModel> model =
        makeModel(HVXDataModelVersion);
    return model;
}

// Version 10 gives the very instance HVXDataModel returns, 5 gives the path model, and a number
// such as 7 gives nullptr.
std::shared_ptr<const HVXManagedObjectModel> HVXDataModelWithVersion(int version) {
    if (version == HVXDataModelVersion) return HVXDataModel();
    // Built at the first request for any version other than the current one, even if that request
    // ends in nullptr.
    static const std::shared_ptr<const HVXManagedObjectModel> pathModel =
        makeModel(HVXDataModelPathVersion);
    return version == HVXDataModelPathVersion ? pathModel : nullptr;
}
