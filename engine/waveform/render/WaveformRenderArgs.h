#pragma once
/*
 * HVX::tarvon::WaveformRenderArgs: the value record of one waveform render: range, target
 * pixels, style number, switches and every colour and tuning value of the styles. The
 * constructor gives every member its neutral value, applies the style's preset and builds the
 * tuning list, whose entries name members so that a tuning interface and the renderer's change
 * detection can address them by label. Render styles: 0 Original, 1 Velloc, 2 Dremmen,
 * 3 Blendora, 4 VellocFast, 5 and 6 Pallis, 7, 9 and 10 Harmovexia; 8 and others draw no style.
 */
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/waveform/render/ARGB.h"

namespace HVX::tarvon {

class WaveformRenderArgs;

struct TweakParameter {
    enum Type : int32_t { kDouble = 0, kInt = 1, kBool = 2, kARGB = 3 };
    using Member = std::variant<double WaveformRenderArgs::*, int32_t WaveformRenderArgs::*,
                                bool WaveformRenderArgs::*, ARGB WaveformRenderArgs::*>;

    int32_t parameterType = kDouble;
    std::string label;
    double minimum = 0.0;
    double maximum = 0.0;
    Member member;
    bool restartsAnalysis = false;
    bool affectsPostProcessing = false;

    // True when `other` names a member of the same type whose value in b equals this entry's
    // member in a (doubles by ==, so NaN never matches).
    bool CompareValue(const TweakParameter& other, const WaveformRenderArgs& a,
                      const WaveformRenderArgs& b) const;
    // The member's value in args clamped to the tuning range (ints and doubles; NaN gives the
    // minimum). Other types are returned as 0.
    double ClampedValue(const WaveformRenderArgs& args) const;
};

class WaveformRenderArgs {
public:
    explicit WaveformRenderArgs(int style);

    // Applies the common preset, then the style's overrides; touches no other member.
    void InitializeStyle(int style);

    template <class T>
    void ExposeParameter(bool restartsAnalysis, bool affectsPostProcessing, const char* label,
                         T WaveformRenderArgs::*member, double minimum = 0.0, double maximum = 1.0);

    // The tuning entry labelled `label`, or null.
    const TweakParameter* FindParameter(const std::string& label) const;

    double startTime = 0.0;
    double endTime = 0.0;
    double highlightStartTime = 0.0;
    double highlightEndTime = 0.0;
    bool shadeEnabled = false;
    double shadeStartTime = 0.0;
    double shadeEndTime = 0.0;
    ARGB* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    bool showPlayhead = false;
    double playheadTime = 0.0;
    double verticalScale = 1.0;
    bool fullBrightness = true;
    bool lighten = false;
    bool warpToBeats = false;
    int32_t extrapolateMethod = 0;
    int32_t melodyXRayMaxRadius = 0;
    int32_t melodyXRayFilterRadius = 0;
    double melodyXRayGradientStartOffset = 0.0;
    double melodyXRayGradientStartFactor = 0.0;
    double melodyXRayGradientScaleOffset = 0.0;
    double melodyXRayGradientScaleFactor = 0.0;
    double melodyXRayGradientCurveKnee = 0.0;
    int32_t melodyXRayInnerGlowRadius = 0;
    double melodyXRayInnerGlowScale = 0.0;
    bool melodyXRayInnerGlowCurve = false;
    bool fftView = false;
    int32_t logRenderTime = 0;
    int32_t style = 0;
    int32_t featureFilter = 0;
    bool monochrome = false;
    bool rampOverlayFades = false;
    bool rampOverlayEnabled = false;
    double rampStartTime = 0.0;
    double rampStartTime2 = 0.0;
    double rampEndTime = 0.0;
    int32_t beatProcessing = 0;
    int32_t betaAnalyzer = 0;
    bool snapBeatsToGrid = false;
    bool shapedBeats = false;
    bool dropOffGridBeats = false;
    int32_t featureTrackIndex = 0;
    int32_t displayMode = 0;
    bool pallisBeatWindow = false;
    std::vector<TweakParameter> tweakParameters;
    bool drawOverlay = true;
    double beatDetectParam1 = 0.0;
    double beatsOpacity = 0.0;
    double beatsBevelSize = 0.0;
    ARGB beatsBaseColor;
    ARGB beatsShadowColor;
    ARGB beatsHighlightColor;
    double beatsLightAngle = 0.0;
    double beatsShapeScaleX = 0.0;
    double beatsShapeScaleY = 0.0;
    double beatsMagnitudeThreshold = 0.0;
    double melodyOpacity = 0.0;
    ARGB melodyGradientTopColor;
    ARGB melodyGradientBottomColor;
    ARGB pallisCenterLineColor;
    ARGB melodyInnerGlowColor;
    double melodyInnerGlowSize = 0.0;
    double melodyGradientScale = 0.0;
    ARGB pallisMidColor;
    ARGB beatgridColor;
    ARGB backgroundTopColor;
    ARGB backgroundBottomColor;
    int32_t pallisBeatStripes = 0;
    bool vertical = false;
    double pixelScale = 1.0;
    double cueBandHeight = 0.0;
    ARGB cueBandColor;
    double topMargin = 0.0;
    double bottomMargin = 0.0;
};

}  // namespace HVX::tarvon
