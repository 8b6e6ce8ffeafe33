#pragma once
// The entity names of the song library and the model that declares them.
#include <QString>
#include <memory>

#include "platform/managedobjects/HVXManagedObjectModel.h"

inline const QString HVXSongEntityName = QStringLiteral("Song");
inline const QString HVXCollectionEntityName = QStringLiteral("Collection");
inline const QString HVXKeySegmentEntityName = QStringLiteral("KeySegment");
inline const QString HVXEnergySegmentEntityName = QStringLiteral("EnergySegment");
inline const QString HVXCuePointEntityName = QStringLiteral("CuePoint");
inline const QString HVXWaveformEntityName = QStringLiteral("Waveform");

// The schema version of the current store, kept in the store file.
inline constexpr int HVXDataModelVersion = 10;

// The older layout still read for migration: Song keeps its file as the text attribute "path"
// in place of "bookmarkData"; everything else is as in the current model.
inline constexpr int HVXDataModelPathVersion = 5;

// The current model: Song, Collection, KeySegment, EnergySegment, CuePoint and Waveform.
std::shared_ptr<const HVXManagedObjectModel> HVXDataModel();
// The model of a schema version this library knows, current or older; nullptr otherwise.
std::shared_ptr<const HVXManagedObjectModel> HVXDataModelWithVersion(int version);
