#pragma once
/*
 * The onset tracker's interface: PCM blocks in, onset marks (position in samples, strength) out.
 * The interface owns the mark list, made with room for 8192 marks; the beat engines use it as
 * their onset store.
 */
#include <memory>

#include "COnsetMarks.h"

class COnsetTracking {
public:
    // Blocks and frames that may wait measured ahead of Process without the tracker allocating.
    static constexpr int kMostBlocksAhead = 256;
    static constexpr int kMostFramesAhead = 131072;

    virtual ~COnsetTracking();
    // One float array per channel and the frame count; a null array appends nothing.
    virtual int Process(float const* const* channels, int frames) = 0;
    virtual int FinishProcessing() = 0;
    // Measures a block that Process gets next, ahead of that call, changing only the tracker's
    // measuring state (not its marks): a caller may run it outside a lock that Process needs.
    // Every block measured ahead reaches Process whole and in the same order, before any other
    // block. The default measures nothing, and Process then measures the block itself.
    virtual void MeasureAhead(float const* const*, int) {}
    virtual int Reset() { return 0; }

    stBeatInfoEntry* GetMarkBuffer();
    int GetNumOfOnsetMarks() const { return m_marks->GetNumOfMarks(); }
    COnsetMarks* GetMarks() { return m_marks.get(); }

protected:
    COnsetTracking();

    std::unique_ptr<COnsetMarks> m_marks;
};
