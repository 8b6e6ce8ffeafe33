/*
 * Checks which analyzer class the factory returns for a request, and that the analyzer shares the
 * WaveformData it is handed or has data of its own when none is given.
 */
#include <gtest/gtest.h>

#include "engine/waveform/analysis/CreateWaveformAnalyzer.h"
#include "engine/waveform/analysis/WaveformAnalyzerBeta.h"
#include "engine/waveform/analysis/WaveformAnalyzerFast.h"

namespace {

using namespace HVX::tarvon;

TEST(CreateWaveformAnalyzer, PicksBetaOnlyWhenTheRequestAsksForIt) {
    // The style number by itself must not lead to the beta analyzer.
    for (int style = 0; style <= 10; ++style) {
        SCOPED_TRACE(style);
        const auto analyzer = CreateWaveformAnalyzer(WaveformRenderArgs(style), 44100);
        EXPECT_NE(dynamic_cast<WaveformAnalyzerFast*>(analyzer.get()), nullptr);
        EXPECT_NE(analyzer->GetWaveformData(), nullptr);
    }
    struct Case {
        const char* name;
        bool fftView;
        int betaAnalyzer;
        bool beta;
    };
    // Either field is enough alone. The -1 case shows that a nonzero betaAnalyzer does not
    // suffice.
    const Case cases[] = {{"fftView", true, 0, true},
                          {"betaAnalyzer 1", false, 1, true},
                          {"betaAnalyzer -1", false, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveformRenderArgs args(1);
        args.fftView = c.fftView;
        args.betaAnalyzer = c.betaAnalyzer;
        auto data = std::make_shared<WaveformData>();
        const auto analyzer = CreateWaveformAnalyzer(args, 48000, data);
        EXPECT_EQ(dynamic_cast<WaveformAnalyzerBeta*>(analyzer.get()) != nullptr, c.beta);
        EXPECT_EQ(analyzer->GetWaveformData(), data);
        // The factory call must also leave the requested rate in the caller's data.
        EXPECT_EQ(data->sampleRate, 48000);
    }
}

}  // namespace
