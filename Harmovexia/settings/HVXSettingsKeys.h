/*
 * Gives each user setting's storage name a constant, so that the code which writes a setting and
 * the code which reads it cannot drift apart in spelling. The strings are what ties the program to
 * stored values, while the constants' names can change freely. An altered string no longer finds
 * the value saved under the old one, nor its registered value unless the "defaults" resource
 * changes with it.
 */
#pragma once
/*
 * Names of the user settings, one constant per key, read from the standard user defaults at the
 * moment of use. The registered value of every key comes from the "defaults" resource
 * (HVXSettings.h).
 */
#include <QString>

#include "platform/toolkit/HVXToolkitSending.h"

// As inline variables these are one object each for the whole program, however many files include
// the header.
inline const QString HVXKeyViewOptionKey = QStringLiteral("key view option");
inline const QString HVXPadKeywheelKeysWithZeroKey = QStringLiteral("pad Keywheel keys with zero");
// The strings follow no single style: some are words with spaces, others are joined like this one.
// A key cannot be derived from its constant's name, so use the constant instead of typing the
// string.
inline const QString HVXReferenceKeyOptionKey = QStringLiteral("ReferenceKeyOption");
inline const QString HVXDarkModeEnabledKey = QStringLiteral("darkModeEnabled");
// The number at the end is part of the key; changing it would leave a saved sort order unread.
inline const QString HVXSongTableSortDescriptorsKey =
    QStringLiteral("song table sort descriptors 7.0");
inline const QString HVXWritesID3TagKey = QStringLiteral("writes id3 tag");
inline const QString HVXID3TagValueKey = QStringLiteral("id3 tag value");
inline const QString HVXID3TagOptionKey = QStringLiteral("id3 tag option");
inline const QString HVXWritesID3KeyFieldKey = QStringLiteral("writes id3 key field");
inline const QString HVXWritesID3TempoFieldKey = QStringLiteral("writes id3 tempo field");
inline const QString HVXKeepExistingID3TempoValuesKey =
    QStringLiteral("keep existing id3 tempo values");
inline const QString HVXWritesEnergyGroupingFieldKey =
    QStringLiteral("writes energy grouping field");
// Each of the three programs has a key of its own, so exporting to one can be switched without
// touching the others.
inline const QString HVXExportCuePointsToSeratoKey = QStringLiteral("export cue points to Serato");
inline const QString HVXExportCuePointsToTraktorKey =
    QStringLiteral("export cue points to Traktor");
inline const QString HVXExportCuePointsToRekordboxKey =
    QStringLiteral("export cue points to Rekordbox");
inline const QString HVXOverwriteExistingCuePointsKey =
    QStringLiteral("overwrite existing cue points on export");
inline const QString HVXDrawCuePointsOnWaveformsKey =
    QStringLiteral("draw cue points on waveforms");
inline const QString HVXTempoPrecisionKey = QStringLiteral("tempo precision");
inline const QString HVXAdjustTempoKey = QStringLiteral("adjust tempo");
// The two bounds are stored apart and read by separate lookups; the keys themselves put no order
// between them.
inline const QString HVXTempoMinimumKey = QStringLiteral("tempo minimum");
inline const QString HVXTempoMaximumKey = QStringLiteral("tempo maximum");
inline const QString HVXAutomaticallyRenameFilesKey = QStringLiteral("automatically rename files");
inline const QString HVXFileRenamingFormatKey = QStringLiteral("file renaming format");
inline const QString HVXShowSongDragDialogKey = QStringLiteral("show song drag dialog");
inline const QString HVXShowAudioQualityWarningsKey = QStringLiteral("show audio quality warnings");
// This string is also the beginning of "elite notification" below, but the two are separate keys,
// and so are "volume" and "PianoVolume".
inline const QString HVXEliteKey = QStringLiteral("elite");
inline const QString HVXVolumeKey = QStringLiteral("volume");
inline const QString HVXAutoplayOptionKey = QStringLiteral("autoplay option");
inline const QString HVXCachesWaveformsKey = QStringLiteral("caches waveforms");
inline const QString HVXStartsTrackWithOffsetKey = QStringLiteral("starts track with offset");
inline const QString HVXSuppressSplitSegmentAlertKey = QStringLiteral("SuppressSplitSegmentAlert");
inline const QString HVXLogJSONRequestsKey = QStringLiteral("log JSON requests");
inline const QString HVXLaunchCountKey = QStringLiteral("LaunchCount");
inline const QString HVXRatingPanelShownKey = QStringLiteral("RatingPanelShown");
inline const QString HVXEliteNotificationKey = QStringLiteral("elite notification");
inline const QString HVXMigrationAlertBeingShownKey = QStringLiteral("MigrationAlertBeingShown");
inline const QString HVXShowKeySegmentsKey = QStringLiteral("show key segments");
inline const QString HVXShowEnergySegmentsKey = QStringLiteral("show energy segments");
inline const QString HVXPianoVolumeKey = QStringLiteral("PianoVolume");
inline const QString HVXPianoModeKey = QStringLiteral("PianoMode");

// Stand-ins for the services of the maker: addresses of our own, empty (nothing sent) unless set.
// Address of the analysis server ("http://127.0.0.1:8080", "https://host"); empty (the default)
// answers every request in-process.
inline const QString HVXAnalysisServerKey = QStringLiteral("analysis server");
// HVXAnalyticsServerKey, HVXCrashReportServerKey and HVXFeedbackServerKey: HVXToolkitSending.h.
inline const QString HVXAnalyticsPropertyIDKey = QStringLiteral("analytics property id");
