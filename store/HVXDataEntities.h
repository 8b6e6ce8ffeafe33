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

// The current model: Song, Collection, KeySegment, EnergySegment, CuePoint and Waveform.
std::shared_ptr<const HVXManagedObjectModel> HVXDataModel();
