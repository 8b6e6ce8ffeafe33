#pragma once
/*
 * The engine's store of marks: an ordered, growable array of 16-byte stBeatInfoEntry records
 * (onsets or beats), and the stBeatGrid tempo hypothesis of the beat tracker.
 */
#include <cstdint>

struct stBeatInfoEntry {
    int32_t iPosition;        // samples
    float fTransitionEnergy;  // onset strength, or the strength of the onset a beat fell on
    float fTempo;             // beats per minute
    float fMatchConfidence;
};
static_assert(sizeof(stBeatInfoEntry) == 16);

struct stBeatGrid {
    int32_t iOnsetIdx;  // onset this hypothesis matched last; searches start there
    float fBeatPos;     // samples
    float fPeriod;      // samples
    float fNextPos;     // where the next beat is expected
    float fFactor;      // period multiple of the base period
    float fInvFactor;
    float fTempo;  // beats per minute
    float fScore;  // smoothed match score
    float fMatch;  // match of the last step; 0 without an onset in the window
};
static_assert(sizeof(stBeatGrid) == 36);

class CBeatMarksIf {
public:
    static int CreateInstance(CBeatMarksIf*& marks);
    static int DestroyInstance(CBeatMarksIf* marks);

    virtual ~CBeatMarksIf() = default;
    virtual int Reset() = 0;
    virtual int FlushMarks(int count) = 0;
    virtual int GenerateInitialBuffers(int count) = 0;
    virtual int GetMarkBuffer(stBeatInfoEntry*& entries) = 0;
    virtual int GetNumOfMarks() const = 0;
    virtual float GetTransitionEnergy(int index) const = 0;
    virtual int GetLastMark() const = 0;
    virtual int RemoveLastMark() = 0;
    virtual int AddMark(int position, float energy) = 0;
    virtual int AddMark(int position, float energy, float tempo, float confidence) = 0;
    virtual int GetMark(int index) const = 0;
    virtual int SetTransitionEnergy(int index, float energy) = 0;
    virtual int SetTransitionThreshold(float threshold) = 0;
    virtual int PutBuffers(const stBeatInfoEntry* entries, int count) = 0;
    virtual int InsertMark(int index, int position, float energy, float tempo,
                           float confidence) = 0;

    // position(i + 1) - position(i), or -1 outside 0 <= i < count - 1.
    int GetDist(int index) const;
    // The mark nearest to `position`, walking forward from `start`; -1 when none lies ahead.
    int GetClosestMarkIdx(int start, int position) const;

protected:
    CBeatMarksIf() = default;
    // Raw reads for the non-virtual searches, independent of a derived selection.
    virtual int StoredCount() const = 0;
    virtual int StoredPosition(int index) const = 0;
};

/*
 * Capacity grows geometrically when full, so long songs never reallocate per mark; a failed
 * growth leaves the store unchanged and reports 1000001.
 */
class CBeatMarks : public CBeatMarksIf {
public:
    CBeatMarks() = default;
    ~CBeatMarks() override;
    CBeatMarks(const CBeatMarks&) = delete;
    CBeatMarks& operator=(const CBeatMarks&) = delete;

    int Reset() override;
    int FlushMarks(int count) override;
    int GenerateInitialBuffers(int count) override;
    int GetMarkBuffer(stBeatInfoEntry*& entries) override;
    int GetNumOfMarks() const override { return m_count; }
    float GetTransitionEnergy(int index) const override;
    int GetLastMark() const override;
    int RemoveLastMark() override;
    int AddMark(int position, float energy) override;
    int AddMark(int position, float energy, float tempo, float confidence) override;
    int GetMark(int index) const override;
    int SetTransitionEnergy(int index, float energy) override;
    int SetTransitionThreshold(float threshold) override;
    int PutBuffers(const stBeatInfoEntry* entries, int count) override;
    int InsertMark(int index, int position, float energy, float tempo, float confidence) override;

    int GetCapacity() const { return m_capacity; }

protected:
    int StoredCount() const override { return m_count; }
    int StoredPosition(int index) const override { return m_entries[index].iPosition; }
    const stBeatInfoEntry* Entries() const { return m_entries; }

private:
    bool GrowForOneMore();

    int m_capacity = 0;
    int m_count = 0;
    stBeatInfoEntry* m_entries = nullptr;  // C allocator; null until the first buffer
};
