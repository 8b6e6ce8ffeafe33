/*
 * Checks that a synthesizer without its SoundFont reports an error and renders silence, and that
 * the base graph makes a note audible. Both tests switch to offline rendering before building a
 * graph, then pull the samples themselves.
 */
#include <gtest/gtest.h>

#include "platform/midi/HVXAudioUnits.h"
#include "platform/midi/HVXMIDISynthesizer.h"

namespace {

TEST(HVXMIDISynthesizer, WithoutSoundFontReportsAnErrorAndStaysSilent) {
    HVXAudioGraph::setOfflineRendering(true);
    // The path is shared by the whole process, so it is kept and put back for later tests.
    const std::string soundFont = HVXInstrumentUnit::soundFontPath();
    HVXInstrumentUnit::setSoundFontPath("/nonexistent/none.sf2");
    HVXMIDISynthesizer synthesizer;
    HVXError error;
    EXPECT_FALSE(synthesizer.initWithError(&error));
    HVXInstrumentUnit::setSoundFontPath(soundFont);

    EXPECT_EQ(error.domain(), HVXMIDIErrorDomain);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("none.sf2")));
    EXPECT_EQ(synthesizer.instrumentUnit(), nullptr);
    HVXMIDICommand noteOn = HVXMIDICommand::commandForCommandType(HVXMIDINoteOnCommandType);
    noteOn.setNote(60);
    noteOn.setVelocity(100);
    synthesizer.handleMIDIMessages({noteOn});
    // Filled with 1 so that the zeros expected below prove the buffer was written: 256 stereo
    // frames are 512 floats.
    std::vector<float> frames(512, 1.0f);
    synthesizer.renderOffline(frames.data(), 256);
    EXPECT_EQ(frames, std::vector<float>(512, 0.0f));
}

TEST(HVXMIDISynthesizer, BaseGraphSoundsANote) {
    HVXAudioGraph::setOfflineRendering(true);
    HVXMIDISynthesizer synthesizer;
    // Needs a loadable SoundFont at the current path.
    ASSERT_TRUE(synthesizer.initWithError(nullptr));
    HVXMIDICommand noteOn = HVXMIDICommand::commandForCommandType(HVXMIDINoteOnCommandType);
    noteOn.setNote(60);
    noteOn.setVelocity(100);
    synthesizer.handleMIDIMessages({noteOn});
    std::vector<float> frames(2 * 4096);
    synthesizer.renderOffline(frames.data(), 4096);
    float peak = 0.0f;
    // Samples swing both ways around 0, so their absolute values are compared.
    for (float sample : frames) peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.01f);
}

}  // namespace
