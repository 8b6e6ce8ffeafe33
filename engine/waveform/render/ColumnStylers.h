#pragma once
/*
 * Column stylers: turn two coverage masks per output column (the melody and the beats or cue
 * area) into finished pixels of one image column: band background with an optional tint, the
 * first mask in a per-row gradient with an inner glow blurred over neighbouring columns, the
 * second mask in its own colour, premultiplied and composited over the buffer. The most recent
 * mask columns are kept in a ring, so a column is drawn `columnDelay` calls after it was added.
 *
 * Per call: AddColumn, then RenderColumn (with a null output for the first columnDelay calls).
 * Settings that size the ring (blurX, blurY) and the beats colour of HarmovexiaStyler are set
 * before SetSize. One styler per render, used on one thread.
 */
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/MaskColumnRing.h"

namespace HVX::tarvon {

class ColumnStylerBase {
public:
    using Range = std::pair<int, int>;

    virtual ~ColumnStylerBase() = default;

    void SetSize(int columns, int height);
    // Masks hold one value (low byte used) per row; a mask may be null when its range is empty.
    void AddColumn(const int32_t* mask1, Range range1, const int32_t* mask2, Range range2);
    void RenderColumn(ARGB* out, int strideBytes);
    // The melody colours follow the gradient settings again (the background keeps its own).
    void InvalidateGradientLookup() { m_melodyRows = {0, 0}; }
    int ringSize() const { return m_ring.size(); }

    bool drawBackground = true;
    ARGB topColor, midColor, bottomColor;
    ARGB centerLineColor;
    ARGB backgroundTopColor, backgroundBottomColor;
    ARGB tintColor;
    uint8_t tintAmount = 0;
    ARGB beatsColor;
    double gradientScale = 1.0;
    int blurX = 1;
    int blurY = 1;
    int columnDelay = 0;
    double opacity = 1.0;

protected:
    virtual int RingSizeFor() const = 0;
    // Gradient weight w of row i (the colour runs bottom, mid, top as w goes 0 .. 1); NaN on every
    // row or on none.
    virtual double GradientWeight(int row) const = 0;
    virtual void OnSized() {}
    // Colour of a first-mask pixel given the lookup colour and the blur sum of its row.
    virtual ARGB MelodyColour(ARGB lookup, int64_t blurSum) const = 0;
    virtual ARGB SecondColour(int row) const = 0;
    virtual bool glowEnabled() const = 0;
    virtual bool triangleWeights() const { return false; }

    int height() const { return m_height; }
    int64_t blurWeight() const { return m_blurWeight; }

private:
    // Sums the first masks around the column `offset` steps older than the newest.
    void Blur(int offset, Range range);
    void UpdateBackgroundLookup();
    // Fills the melody colours of rows not yet computed since the gradient last changed; only
    // the rows a column draws are ever needed.
    void CoverMelodyRows(Range rows);
    struct GradientStops {
        ARGBf bottom, mid, top, centre;
        // The colour at weight w (bottom, mid, top as w goes 0 .. 1).
        ARGBf At(double w) const;
    };
    GradientStops Stops() const;
    // The lookup entry of a row in this colour (the centre line over the middle row).
    ARGB MelodyLookupColour(int row, ARGBf colour, const ARGBf& centre) const;

    int m_columns = -1;
    int m_height = -1;
    MaskColumnRing m_ring;
    std::vector<int64_t> m_accumulator;
    int64_t m_blurWeight = 1;
    bool m_backgroundDirty = true;
    Range m_melodyRows{0, 0};  // rows of m_melodyLookup that hold the current gradient
    std::vector<ARGB> m_melodyLookup;
    std::vector<ARGB> m_backgroundLookup;
};

class HarmovexiaStyler : public ColumnStylerBase {
public:
    void UpdateBeatsGradientLookup();

    double gradientOffset = 0.0;
    double gradientKnee = 0.2;
    double glowScale = 1.0;
    double beatsEdgeFactor = 1.0;
    bool triangleBlur = false;

protected:
    int RingSizeFor() const override;
    double GradientWeight(int row) const override;
    void OnSized() override { UpdateBeatsGradientLookup(); }
    ARGB MelodyColour(ARGB lookup, int64_t blurSum) const override;
    ARGB SecondColour(int row) const override { return m_beatsLookup[static_cast<size_t>(row)]; }
    bool glowEnabled() const override { return true; }
    bool triangleWeights() const override { return triangleBlur; }

private:
    std::vector<ARGB> m_beatsLookup;
};

template <bool Glow>
class TarvonStyler : public ColumnStylerBase {
public:
    bool symmetricGradient = false;

protected:
    int RingSizeFor() const override { return 16; }
    double GradientWeight(int row) const override;
    ARGB MelodyColour(ARGB lookup, int64_t blurSum) const override;
    ARGB SecondColour(int) const override { return beatsColor; }
    bool glowEnabled() const override { return Glow; }
};

extern template class TarvonStyler<true>;
extern template class TarvonStyler<false>;

}  // namespace HVX::tarvon
