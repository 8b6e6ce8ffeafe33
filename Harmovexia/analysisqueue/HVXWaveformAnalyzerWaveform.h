#pragma once
/*
 * The overview analyzer's levels as an HVXWaveform of bounded size. The process-wide maximum
 * starts without a limit; the application sets it once at start-up. Reductions keep every peak:
 * each target level is the largest of a run of consecutive source levels, and the runs neither
 * overlap nor leave gaps. Safe from any thread.
 */
#include <QtGlobal>
#include <memory>

#include "HVXWaveform.h"
#include "analysis/HVXWaveformAnalyzer.h"

namespace HVXWaveformAnalyzerWaveform {

// A value below 1 removes the limit.
void setMaximumWaveformSize(qint64 maximumSize);
qint64 maximumWaveformSize();

// At most maximumSize levels from the analyzer's spectrum (run finishAnalysis first); null
// without a spectrum, for an empty one, or for a maximum below 1 when there are levels to reduce.
std::shared_ptr<HVXWaveform> waveformWithMaximumSize(const HVXWaveformAnalyzer& analyzer,
                                                     qint64 maximumSize);
// waveformWithMaximumSize with the process-wide maximum.
std::shared_ptr<HVXWaveform> waveform(const HVXWaveformAnalyzer& analyzer);

}  // namespace HVXWaveformAnalyzerWaveform
