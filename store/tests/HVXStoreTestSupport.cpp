#include "HVXStoreTestSupport.h"

namespace {
const HVXKeyedArchive::Registration beats(QStringLiteral("HVXBeats"), HVXBeatsStandIn::decode);
const HVXKeyedArchive::Registration waveform(QStringLiteral("HVXNewWaveform"),
                                             HVXWaveformStandIn::decode);
}  // namespace
