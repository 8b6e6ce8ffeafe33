#pragma once
/*
 * HVXAudioMessageState: what the audio-warning panel under the song list reads at one moment, and
 * the rules that turn it into the panel's height, whether the warning shows and its status line.
 * The panel (HVXAudioMessageView) fills it from the objects it watches; tests fill it by hand.
 *
 * - The warning shows only with "show audio quality warnings" on, outside "Improve Tracks", when
 *   exactly one row is selected and its song should be improved. On the browse pane's panel it
 *   waits, while no analysis runs, for both taggers and both DJ export queues to be idle.
 * - Height: 84 when the warning shows, or over "Improve Tracks" until the summary is dismissed;
 *   else 0.
 * - Status line (browse pane only): the song count, an em dash and what runs (analysis, a tagger's
 *   file count, an export queue), in upper case.
 */
#include <QString>

#include "Harmovexia/analysisqueue/HVXTagger.h"

struct HVXAudioMessageState {
    static constexpr double kShownHeight = 84.0;

    bool warningsEnabled = true;
    bool isBrowsePaneView = false;
    bool isImproveView = false;
    bool isAnalysisView = false;
    bool dismissed = false;
    bool isAnalyzing = false;
    QString analysisStatusText;
    QString songsCountString;
    bool cuePointTaggerRunning = false;
    HVXTaggerProgress cuePointTaggerProgress;
    bool taggerRunning = false;
    HVXTaggerProgress taggerProgress;
    qint64 rekordboxStage = 0;
    qint64 traktorStage = 0;
    // Exactly one row is selected and its song should be improved.
    bool selectedSongShouldPostProcess = false;

    bool shouldShowWarning() const;
    double panelHeight() const;
    // In analysis mode without songs the panel hides and the table takes its place.
    bool hidesPanel() const;
    QString countText() const;
};
