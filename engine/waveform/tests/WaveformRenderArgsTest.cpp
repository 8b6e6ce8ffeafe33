/*
 * Checks the render settings record, whose constructor turns a style number into preset members
 * and a list of tuning entries that read, compare and clamp those members. Two records are
 * compared through ExpectSamePreset, which uses the tuning entries where they exist and compares
 * the remaining members directly. The expected label list pins the order of the entries, because
 * the tests pick some of them by position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/waveform/render/WaveformRenderArgs.h"

namespace {

using HVX::tarvon::TweakParameter;
using HVX::tarvon::WaveformRenderArgs;

// The order is part of the check. Later tests index by position and rely on 2 being the base
// colour, 9 the magnitude threshold, 19 and 20 the XRay radii and 28 the inner glow curve.
const std::vector<std::string> kLabels = {
    "Beat Detect Param. 1",
    "Beats Opacity",
    "Beats Base Color",
    "Beats Shadow Color",
    "Beats Highlight Color",
    "Beats Bevel Size",
    "Beats Light Angle",
    "Beats Shape Scale X",
    "Beats Shape Scale Y",
    "Beats Magnitude Threshold",
    "Melody Opacity",
    "Melody Gradient Scale",
    "Melody Gradient Top Color",
    "Melody Gradient Bottom Color",
    "Melody Inner Glow Color",
    "Melody Inner Glow Size",
    "Beatgrid Color",
    "Background Top Color",
    "Background Bottom Color",
    "Melody XRay Max Radius",
    "Melody XRay Filter Radius",
    "Melody XRay Gradient Start Offset",
    "Melody XRay Gradient Start Factor",
    "Melody XRay Gradient Scale Offset",
    "Melody XRay Gradient Scale Factor",
    "Melody XRay Gradient Curve Knee",
    "Melody XRay Inner Glow Radius",
    "Melody XRay Inner Glow Scale",
    "Melody XRay Inner Glow Curve",
};

// Every member a preset sets, tuning entries and the others.
void ExpectSamePreset(const WaveformRenderArgs& a, const WaveformRenderArgs& b,
                      bool compareStripes = true) {
    // The loop below indexes both lists by the size of the first, so a size mismatch has to stop
    // here instead of reading past the end of the second.
    ASSERT_EQ(a.tweakParameters.size(), b.tweakParameters.size());
    for (size_t i = 0; i < a.tweakParameters.size(); ++i)
        EXPECT_TRUE(a.tweakParameters[i].CompareValue(b.tweakParameters[i], a, b))
            << a.tweakParameters[i].label;
    // None of the members from here on has a label in kLabels, so the loop above would miss a
    // difference in them.
    EXPECT_EQ(a.beatProcessing, b.beatProcessing);
    EXPECT_EQ(a.betaAnalyzer, b.betaAnalyzer);
    EXPECT_EQ(a.snapBeatsToGrid, b.snapBeatsToGrid);
    EXPECT_EQ(a.shapedBeats, b.shapedBeats);
    EXPECT_EQ(a.dropOffGridBeats, b.dropOffGridBeats);
    EXPECT_EQ(a.displayMode, b.displayMode);
    EXPECT_EQ(a.pallisCenterLineColor, b.pallisCenterLineColor);
    EXPECT_EQ(a.pallisMidColor, b.pallisMidColor);
    EXPECT_EQ(a.cueBandHeight, b.cueBandHeight);
    EXPECT_EQ(a.cueBandColor, b.cueBandColor);
    EXPECT_EQ(a.topMargin, b.topMargin);
    EXPECT_EQ(a.bottomMargin, b.bottomMargin);
    // A reused record can still hold the stripes value of an earlier style, so the test that
    // switches styles turns this comparison off and checks the value itself.
    if (compareStripes) {
        EXPECT_EQ(a.pallisBeatStripes, b.pallisBeatStripes);
    }
}

TEST(WaveformRenderArgs, TuningListIsTheSameForEveryStyle) {
    // The range includes -1 and 11, which have no preset of their own, so the list must be filled
    // for unknown numbers too.
    for (int style = -1; style <= 11; ++style) {
        SCOPED_TRACE(style);
        const WaveformRenderArgs args(style);
        ASSERT_EQ(args.tweakParameters.size(), kLabels.size());
        for (size_t i = 0; i < kLabels.size(); ++i)
            EXPECT_EQ(args.tweakParameters[i].label, kLabels[i]);
    }
    const WaveformRenderArgs args(1);
    const TweakParameter& first = args.tweakParameters[0];
    EXPECT_TRUE(first.restartsAnalysis && first.affectsPostProcessing);
    EXPECT_EQ(first.maximum, 2.0);
    EXPECT_TRUE(args.tweakParameters[9].affectsPostProcessing);
    EXPECT_FALSE(args.tweakParameters[9].restartsAnalysis);
    EXPECT_EQ(args.tweakParameters[2].parameterType, TweakParameter::kARGB);
    // A colour entry carries no numeric upper limit; its maximum stays 0.
    EXPECT_EQ(args.tweakParameters[2].maximum, 0.0);
    EXPECT_EQ(args.tweakParameters[19].parameterType, TweakParameter::kInt);
    EXPECT_EQ(args.tweakParameters[20].maximum, 128.0);
    EXPECT_EQ(args.tweakParameters[28].parameterType, TweakParameter::kBool);
}

TEST(WaveformRenderArgs, UnknownStylesKeepTheCommonPreset) {
    const WaveformRenderArgs common(0);
    EXPECT_EQ(common.beatDetectParam1, 0.89);
    EXPECT_EQ(common.beatsBaseColor.value(), 0xffffde00u);
    EXPECT_EQ(common.cueBandColor.value(), 0x1b090401u);
    for (int style : {8, 11, -1, 1, 2, 4}) {
        SCOPED_TRACE(style);
        const WaveformRenderArgs args(style);
        // The number is stored as given and not normalised to 0. ExpectSamePreset does not look at
        // it, hence the separate check.
        EXPECT_EQ(args.style, style);
        ExpectSamePreset(common, args);
    }
}

TEST(WaveformRenderArgs, StylePresetsOverrideTheirMembers) {
    const WaveformRenderArgs light(9);
    // Colours read as alpha, red, green, blue from the top byte down, so this is opaque white.
    EXPECT_EQ(light.backgroundTopColor.value(), 0xffffffffu);
    EXPECT_EQ(light.melodyGradientTopColor.value(), 0xffffeec8u);
    EXPECT_EQ(light.cueBandHeight, 0.22);
    EXPECT_EQ(light.melodyXRayFilterRadius, 26);
    EXPECT_FALSE(light.melodyXRayInnerGlowCurve);
    EXPECT_FALSE(light.dropOffGridBeats);
    const WaveformRenderArgs dark(10);
    EXPECT_EQ(dark.backgroundBottomColor.value(), 0xff2b2421u);
    const WaveformRenderArgs seven(7);
    EXPECT_TRUE(seven.melodyXRayInnerGlowCurve);
    EXPECT_EQ(seven.topMargin, 0.16);
    EXPECT_EQ(seven.pallisCenterLineColor.value(), 0xff923600u);
    const WaveformRenderArgs pallis(6);
    EXPECT_EQ(pallis.pallisBeatStripes, 1);
    EXPECT_EQ(pallis.beatgridColor.value(), 0u);
    const WaveformRenderArgs blendora(3);
    EXPECT_EQ(blendora.beatsOpacity, 0.74);
    EXPECT_EQ(blendora.melodyGradientBottomColor.value(), 0xff7d4a18u);
}

TEST(WaveformRenderArgs, InitializeStyleOverAnotherEqualsAFreshRecord) {
    // Covers 121 ordered pairs, including each style onto itself. A member that one preset sets
    // and another fails to reset shows up as a difference from the fresh record.
    for (int from = 0; from <= 10; ++from) {
        for (int to = 0; to <= 10; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            WaveformRenderArgs args(from);
            args.InitializeStyle(to);
            const WaveformRenderArgs fresh(to);
            EXPECT_EQ(args.style, to);
            ExpectSamePreset(fresh, args, false);
            // Switching styles does not clear this value: 6 to 0 leaves it at 1, 0 to 6 sets it,
            // and 0 to 5 gives 0.
            EXPECT_EQ(args.pallisBeatStripes, from == 6 || to == 6 ? 1 : 0);
            // The list must be refilled and not appended to; appending would give 58 entries
            // instead of 29.
            EXPECT_EQ(args.tweakParameters.size(), kLabels.size());
        }
    }
}

TEST(WaveformRenderArgs, CompareValue) {
    WaveformRenderArgs a(9);
    WaveformRenderArgs b(9);
    b.startTime = 12.0;
    // An entry says which member to read and the two records supply the values, so an entry can be
    // compared with itself across records. The differing start time has no entry and must not
    // matter.
    for (size_t i = 0; i < a.tweakParameters.size(); ++i)
        EXPECT_TRUE(a.tweakParameters[i].CompareValue(a.tweakParameters[i], a, b));

    const TweakParameter& opacity = a.tweakParameters[1];
    b.beatsOpacity = 0.5;
    EXPECT_FALSE(opacity.CompareValue(opacity, a, b));
    // NaN is unequal to itself, so two records that both hold it count as different.
    a.beatsOpacity = b.beatsOpacity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(opacity.CompareValue(opacity, a, b));
    // Entries of different types never match.
    EXPECT_FALSE(opacity.CompareValue(a.tweakParameters[2], a, a));
    b.beatsBaseColor = 0xffffb705;
    EXPECT_FALSE(a.tweakParameters[2].CompareValue(a.tweakParameters[2], a, b));
}

TEST(WaveformRenderArgs, CopiesCarryEveryMember) {
    WaveformRenderArgs args(5);
    args.startTime = 3.5;
    args.melodyInnerGlowSize = 1e9;
    const WaveformRenderArgs copy = args;
    EXPECT_EQ(copy.startTime, 3.5);
    ExpectSamePreset(args, copy);
    // Tuning ranges bound unbounded values.
    const TweakParameter* glow = copy.FindParameter("Melody Inner Glow Size");
    ASSERT_NE(glow, nullptr);
    // The value is limited as it is read: 1e9 comes back as 30, while the const record keeps 1e9.
    EXPECT_EQ(glow->ClampedValue(copy), 30.0);
    EXPECT_EQ(copy.FindParameter("No Such Label"), nullptr);
}

}  // namespace
