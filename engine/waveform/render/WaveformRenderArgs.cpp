/*
 * Supplies the style presets and the tuning list of a render request. The constructor applies the
 * preset for a style number, then registers tuning entries, each with a label, two flags, a range
 * for numbers and a pointer to a member rather than to a value. Such a pointer belongs to the
 * class and not to one object, so a copied request carries a list that works on the copy.
 * CompareValue and ClampedValue therefore take the request to read from as an argument.
 */
#include "WaveformRenderArgs.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace HVX::tarvon {

namespace {

template <class T>
constexpr int32_t TypeOf() {
    // A type not tested here is tagged as a colour, so a further member type needs its own branch,
    // besides an alternative in TweakParameter::Member and an explicit instantiation of
    // ExposeParameter.
    if constexpr (std::is_same_v<T, double>) return TweakParameter::kDouble;
    if constexpr (std::is_same_v<T, int32_t>) return TweakParameter::kInt;
    if constexpr (std::is_same_v<T, bool>) return TweakParameter::kBool;
    return TweakParameter::kARGB;
}

}  // namespace

bool TweakParameter::CompareValue(const TweakParameter& other, const WaveformRenderArgs& a,
                                  const WaveformRenderArgs& b) const {
    if (parameterType != other.parameterType) return false;
    if (member.index() != other.member.index()) return true;
    // Visits the alternative this entry holds, so mine has the exact member-pointer type. The two
    // entries may name different members; mine is read from a and theirs from b.
    return std::visit(
        [&](auto mine) {
            using Pointer = decltype(mine);
            // std::get throws for another alternative, which the index test above rules out.
            const Pointer theirs = std::get<Pointer>(other.member);
            return a.*mine == b.*theirs;
        },
        member);
}

double TweakParameter::ClampedValue(const WaveformRenderArgs& args) const {
    double value = 0.0;
    if (const auto* d = std::get_if<double WaveformRenderArgs::*>(&member)) {
        // d points to the stored member pointer: *d is that pointer, and args.* applies it to this
        // request.
        value = args.**d;
    } else if (const auto* i = std::get_if<int32_t WaveformRenderArgs::*>(&member)) {
        value = args.**i;
    } else {
        return 0.0;
    }
    // std::clamp would pass NaN through, because comparisons with NaN are false.
    if (std::isnan(value)) return minimum;
    // The stored value may lie outside the range and is not changed here: a melodyXRayMaxRadius of
    // 0, as the common preset sets it, reads as 1 because its range is 1 to 64.
    return std::clamp(value, minimum, maximum);
}

template <class T>
void WaveformRenderArgs::ExposeParameter(bool restartsAnalysis, bool affectsPostProcessing,
                                         const char* label, T WaveformRenderArgs::*member,
                                         double minimum, double maximum) {
    TweakParameter parameter;
    parameter.parameterType = TypeOf<T>();
    parameter.label = label;
    // Only numbers have a range. Booleans and colours keep both limits at 0, even though the
    // declaration's defaults of 0 and 1 are passed in.
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int32_t>) {
        parameter.minimum = minimum;
        parameter.maximum = maximum;
    }
    parameter.member = member;
    parameter.restartsAnalysis = restartsAnalysis;
    parameter.affectsPostProcessing = affectsPostProcessing;
    // Appends without looking for an equal label; of two equal ones, FindParameter returns the
    // first.
    tweakParameters.push_back(std::move(parameter));
}

// The template body is in this source file, so other sources can link only against the four types
// instantiated here.
template void WaveformRenderArgs::ExposeParameter<double>(bool, bool, const char*,
                                                          double WaveformRenderArgs::*, double,
                                                          double);
template void WaveformRenderArgs::ExposeParameter<int32_t>(bool, bool, const char*,
                                                           int32_t WaveformRenderArgs::*, double,
                                                           double);
template void WaveformRenderArgs::ExposeParameter<bool>(bool, bool, const char*,
                                                        bool WaveformRenderArgs::*, double, double);
template void WaveformRenderArgs::ExposeParameter<ARGB>(bool, bool, const char*,
                                                        ARGB WaveformRenderArgs::*, double, double);

WaveformRenderArgs::WaveformRenderArgs(int styleNumber) {
    InitializeStyle(styleNumber);
    using A = WaveformRenderArgs;
    // Every style gets the same entries in the same order, which PostProcessingChanged relies on
    // when it pairs two lists by index. This entry is the only one that restarts the analysis; it
    // and the beats magnitude threshold are the only two that affect post-processing.
    ExposeParameter(true, true, "Beat Detect Param. 1", &A::beatDetectParam1, 0, 2);
    ExposeParameter(false, false, "Beats Opacity", &A::beatsOpacity, 0, 1);
    ExposeParameter(false, false, "Beats Base Color", &A::beatsBaseColor);
    ExposeParameter(false, false, "Beats Shadow Color", &A::beatsShadowColor);
    ExposeParameter(false, false, "Beats Highlight Color", &A::beatsHighlightColor);
    ExposeParameter(false, false, "Beats Bevel Size", &A::beatsBevelSize, 0, 20);
    ExposeParameter(false, false, "Beats Light Angle", &A::beatsLightAngle, 0, 360);
    ExposeParameter(false, false, "Beats Shape Scale X", &A::beatsShapeScaleX, 0.1, 3);
    ExposeParameter(false, false, "Beats Shape Scale Y", &A::beatsShapeScaleY, 0.1, 2);
    ExposeParameter(false, true, "Beats Magnitude Threshold", &A::beatsMagnitudeThreshold, 0, 1);
    ExposeParameter(false, false, "Melody Opacity", &A::melodyOpacity, 0, 1);
    ExposeParameter(false, false, "Melody Gradient Scale", &A::melodyGradientScale, 0.1, 1.5);
    ExposeParameter(false, false, "Melody Gradient Top Color", &A::melodyGradientTopColor);
    ExposeParameter(false, false, "Melody Gradient Bottom Color", &A::melodyGradientBottomColor);
    ExposeParameter(false, false, "Melody Inner Glow Color", &A::melodyInnerGlowColor);
    ExposeParameter(false, false, "Melody Inner Glow Size", &A::melodyInnerGlowSize, 0, 30);
    ExposeParameter(false, false, "Beatgrid Color", &A::beatgridColor);
    ExposeParameter(false, false, "Background Top Color", &A::backgroundTopColor);
    ExposeParameter(false, false, "Background Bottom Color", &A::backgroundBottomColor);
    ExposeParameter(false, false, "Melody XRay Max Radius", &A::melodyXRayMaxRadius, 1, 64);
    ExposeParameter(false, false, "Melody XRay Filter Radius", &A::melodyXRayFilterRadius, 1, 128);
    ExposeParameter(false, false, "Melody XRay Gradient Start Offset",
                    &A::melodyXRayGradientStartOffset, 0, 1);
    ExposeParameter(false, false, "Melody XRay Gradient Start Factor",
                    &A::melodyXRayGradientStartFactor, 0, 1.5);
    ExposeParameter(false, false, "Melody XRay Gradient Scale Offset",
                    &A::melodyXRayGradientScaleOffset, 0, 1);
    ExposeParameter(false, false, "Melody XRay Gradient Scale Factor",
                    &A::melodyXRayGradientScaleFactor, 0, 2);
    ExposeParameter(false, false, "Melody XRay Gradient Curve Knee",
                    &A::melodyXRayGradientCurveKnee, 0, 1);
    ExposeParameter(false, false, "Melody XRay Inner Glow Radius", &A::melodyXRayInnerGlowRadius, 0,
                    32);
    ExposeParameter(false, false, "Melody XRay Inner Glow Scale", &A::melodyXRayInnerGlowScale, 0,
                    3);
    ExposeParameter(false, false, "Melody XRay Inner Glow Curve", &A::melodyXRayInnerGlowCurve);
}

const TweakParameter* WaveformRenderArgs::FindParameter(const std::string& label) const {
    // Matches the exact, case-sensitive label. The returned pointer refers into tweakParameters,
    // so it becomes invalid when the list reallocates or the request is destroyed.
    for (const TweakParameter& parameter : tweakParameters)
        if (parameter.label == label) return &parameter;
    return nullptr;
}

void WaveformRenderArgs::InitializeStyle(int styleNumber) {
    style = styleNumber;

    // The values from here to the switch are the base for each style; numbers without a case, such
    // as 0, 1, 2 and 4, keep them as they are.
    beatProcessing = 3;
    betaAnalyzer = 0;
    snapBeatsToGrid = true;
    shapedBeats = true;
    dropOffGridBeats = true;
    displayMode = 0;
    beatDetectParam1 = 0.89;
    beatsOpacity = 0.74;
    beatsBevelSize = 0;
    beatsBaseColor = 0xffffde00;
    beatsShadowColor = 0x82a42a5b;
    beatsHighlightColor = 0x54ffffff;
    beatsLightAngle = 180;
    beatsShapeScaleX = 1.06;
    beatsShapeScaleY = 0.8;
    beatsMagnitudeThreshold = 0.8;
    melodyOpacity = 1.0;
    melodyGradientTopColor = 0xffffde00;
    melodyGradientBottomColor = 0xff4078ff;
    melodyInnerGlowColor = 0x4f4f4f4f;
    pallisCenterLineColor = 0x00000000;
    melodyInnerGlowSize = 8;
    melodyGradientScale = 1.0;
    pallisMidColor = 0xff808080;
    beatgridColor = 0xff5d382a;
    backgroundTopColor = 0xff1b1b1b;
    backgroundBottomColor = 0xff000000;
    // The numeric X-ray values stay 0 for all styles but 7, 9 and 10, which get theirs from the
    // block after the switch.
    melodyXRayMaxRadius = 0;
    melodyXRayFilterRadius = 0;
    melodyXRayGradientStartOffset = 0;
    melodyXRayGradientStartFactor = 0;
    melodyXRayGradientScaleOffset = 0;
    melodyXRayGradientScaleFactor = 0;
    melodyXRayGradientCurveKnee = 0;
    melodyXRayInnerGlowRadius = 0;
    melodyXRayInnerGlowScale = 0;
    melodyXRayInnerGlowCurve = false;
    cueBandHeight = 0;
    topMargin = 0;
    bottomMargin = 0;
    cueBandColor = 0x1b090401;

    // These three styles are set in two stages: their own case for what differs, then the block
    // after the switch for what they share.
    const bool harmovexia = styleNumber == 7 || styleNumber == 9 || styleNumber == 10;
    switch (styleNumber) {
        case 3:
            dropOffGridBeats = false;
            melodyGradientTopColor = 0xffd8732e;
            melodyGradientBottomColor = 0xff7d4a18;
            melodyGradientScale = 1.0;
            break;
        case 5:
            dropOffGridBeats = false;
            beatsOpacity = 0.7;
            beatsBaseColor = 0xffe37f57;
            melodyGradientTopColor = 0xff717646;
            melodyGradientBottomColor = 0xffa9e787;
            pallisCenterLineColor = 0xff9cd27b;
            pallisMidColor = 0xff85995b;
            melodyGradientScale = 0.74;
            backgroundTopColor = 0xff000000;
            backgroundBottomColor = 0xff000000;
            break;
        case 6:
            dropOffGridBeats = false;
            beatsOpacity = 1.0;
            beatsBaseColor = 0xffdcdf3f;
            melodyGradientTopColor = 0xffeabf36;
            melodyGradientBottomColor = 0xffc47c2e;
            pallisCenterLineColor = 0xffc47c2e;
            pallisMidColor = 0xffd39e32;
            pallisBeatStripes = 1;
            melodyGradientScale = 0.5;
            beatgridColor = 0x00000000;
            backgroundTopColor = 0xff41161a;
            backgroundBottomColor = 0xff41161a;
            break;
        case 7:
            beatsBaseColor = 0xfffeeb00;
            melodyGradientTopColor = 0xffffbb44;
            melodyGradientBottomColor = 0xff923600;
            pallisCenterLineColor = 0xff923600;
            backgroundTopColor = 0xff4e1e02;
            backgroundBottomColor = 0xff4e1e02;
            // Set in the cases and left alone by the shared block: true for 7, false for 9 and 10.
            melodyXRayInnerGlowCurve = true;
            cueBandHeight = 0.16;
            topMargin = 0.16;
            bottomMargin = 0.16;
            break;
        case 9:
        case 10:
            beatsBaseColor = 0xffffb704;
            beatsShadowColor = 0x00000000;
            beatsHighlightColor = 0x00000000;
            melodyInnerGlowColor = 0x00000000;
            melodyGradientTopColor = styleNumber == 9 ? 0xffffeec8 : 0xff513e1f;
            // Copied from the top colour, so the gradient is flat; the assignment has to follow
            // the one above. The same holds for the background pair below. Styles 9 and 10 differ
            // only in these colours and in the style number.
            melodyGradientBottomColor = melodyGradientTopColor;
            backgroundTopColor = styleNumber == 9 ? 0xffffffff : 0xff2b2421;
            backgroundBottomColor = backgroundTopColor;
            melodyXRayInnerGlowCurve = false;
            cueBandHeight = 0.22;
            topMargin = 0.05;
            bottomMargin = 0.05;
            break;
        default:
            break;
    }
    // Runs last, so a value assigned here wins over the same member in the base or a case;
    // beatsOpacity, for one, goes from 0.74 to 1.0.
    if (harmovexia) {
        dropOffGridBeats = false;
        beatsOpacity = 1.0;
        beatsShapeScaleY = 0.77;
        pallisMidColor = 0xff85995b;
        melodyGradientScale = 0.5;
        beatgridColor = 0x00000000;
        melodyXRayMaxRadius = 1;
        melodyXRayFilterRadius = 26;
        melodyXRayGradientStartOffset = 0.56;
        melodyXRayGradientStartFactor = 0.95;
        melodyXRayGradientScaleOffset = 0.17;
        melodyXRayGradientScaleFactor = 1.42;
        melodyXRayGradientCurveKnee = 0.2;
        melodyXRayInnerGlowRadius = 7;
        melodyXRayInnerGlowScale = 1.09;
    }
}

}  // namespace HVX::tarvon
