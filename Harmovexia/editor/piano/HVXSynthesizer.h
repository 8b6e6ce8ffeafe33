#pragma once
/*
 * HVXSynthesizer: the piano's synthesizer, whose graph runs the instrument through a peak
 * limiter into the default output. When a step fails the partial graph is dropped and the
 * base class's own graph is used.
 */
#include "platform/midi/HVXMIDISynthesizer.h"

class HVXSynthesizer : public HVXMIDISynthesizer {
protected:
    bool setupAUGraphWithError(HVXError* error) override;
};
