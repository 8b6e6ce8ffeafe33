/*
 * Builds a fresh in-memory model on each call, so tests need no model file and share no state
 * through it. Both ends of each relationship are declared, and each names the other as its
 * inverse, so renaming one end means changing the entity at the other end as well.
 */
#pragma once
// A small model shaped like the song library: songs with segments (cascade), collections
// (many-to-many, nullify) and a one-to-one waveform.
#include <memory>

#include "platform/managedobjects/HVXManagedObject.h"
#include "platform/managedobjects/HVXManagedObjectModel.h"

// Adds nothing to its base; objects of all four entities are made as this one class.
class HVXTestObject : public HVXManagedObject {};

// The version is passed on to the model and changes nothing else: the entities are the same for
// every number. The function is inline so that several test sources can include this header.
inline std::shared_ptr<const HVXManagedObjectModel> HVXMakeTestModel(int version = 1) {
    auto make = [] { return std::make_shared<HVXTestObject>(); };
    using T = HVXAttributeType;
    // A relationship lists its name, target entity, inverse, whether it is to-many, and delete
    // rule. For example, keySegments on Song is to-many and cascades, while its inverse, song on
    // KeySegment, is to-one and nullifies, so deleting a segment leaves its song in place.
    return std::make_shared<HVXManagedObjectModel>(
        version,
        QList<HVXEntityDescription>{
            HVXEntityDescription(QStringLiteral("Song"),
                                 {{QStringLiteral("name"), T::String},
                                  {QStringLiteral("tempo"), T::Float},
                                  {QStringLiteral("rating"), T::Integer16},
                                  {QStringLiteral("analysisDate"), T::Date},
                                  {QStringLiteral("bookmarkData"), T::Binary},
                                  {QStringLiteral("beats"), T::Transformable}},
                                 {{QStringLiteral("keySegments"), QStringLiteral("KeySegment"),
                                   QStringLiteral("song"), true, HVXDeleteRule::Cascade},
                                  {QStringLiteral("collections"), QStringLiteral("Collection"),
                                   QStringLiteral("songs"), true, HVXDeleteRule::Nullify},
                                  {QStringLiteral("waveform"), QStringLiteral("Waveform"),
                                   QStringLiteral("song"), false, HVXDeleteRule::Cascade}},
                                 make),
            HVXEntityDescription(
                QStringLiteral("KeySegment"),
                {{QStringLiteral("startTime"), T::Double}, {QStringLiteral("key"), T::String}},
                {{QStringLiteral("song"), QStringLiteral("Song"), QStringLiteral("keySegments"),
                  false, HVXDeleteRule::Nullify}},
                make),
            HVXEntityDescription(
                QStringLiteral("Collection"),
                {{QStringLiteral("name"), T::String}, {QStringLiteral("isLibrary"), T::Boolean}},
                {{QStringLiteral("songs"), QStringLiteral("Song"), QStringLiteral("collections"),
                  true, HVXDeleteRule::Nullify}},
                make),
            HVXEntityDescription(QStringLiteral("Waveform"), {{QStringLiteral("data"), T::Binary}},
                                 {{QStringLiteral("song"), QStringLiteral("Song"),
                                   QStringLiteral("waveform"), false, HVXDeleteRule::Nullify}},
                                 make),
        });
}
