/*
 * Keeps beat marks in one growable C array, with position, energy, tempo and confidence in each
 * entry. The interface's searches work only through StoredCount and StoredPosition, while
 * CBeatMarks owns the array and changes it. Adding and inserting first make room through
 * GrowForOneMore, which may move the array, so pointers from GetMarkBuffer do not outlast a
 * growth. Marks are not sorted here; callers must add them in ascending position for the distances
 * and the closest-mark search to make sense.
 */
#include "CBeatMarks.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "CTactusResult.h"
#include "platform/assert/HVXAssert.h"

int CBeatMarksIf::CreateInstance(CBeatMarksIf*& marks) {
    marks = new (std::nothrow) CBeatMarks();
    return marks ? kTactusNoError : kTactusAllocationFailed;
}

// Null is accepted. The pointer comes by value, so the caller's copy still holds the old address
// afterwards.
int CBeatMarksIf::DestroyInstance(CBeatMarksIf* marks) {
    delete marks;
    return kTactusNoError;
}

int CBeatMarksIf::GetDist(int index) const {
    // The last mark has no successor, so it gives -1 just like an index out of range.
    if (index < 0 || index >= StoredCount() - 1) return -1;
    return StoredPosition(index + 1) - StoredPosition(index);
}

// Walks forward from start until the distance grows and returns the mark before that, so start
// should not lie past the closest mark. On a tie the later mark wins: marks 100, 200, 300 and
// position 150 from index 0 give index 1.
int CBeatMarksIf::GetClosestMarkIdx(int start, int position) const {
    const int count = StoredCount();
    if (start < 0 || start >= count - 1) return -1;
    // 64-bit distances: positions span the whole int range in degenerate input.
    auto distance = [&](int i) { return std::llabs(int64_t{StoredPosition(i)} - position); };
    int64_t best = distance(start);
    for (int i = start + 1; i < count; ++i) {
        const int64_t d = distance(i);
        if (d > best) return i - 1;
        best = d;
    }
    // The distance never grew, so the last mark is closest; it counts only if the position lies
    // before it, and a position on or past it gives -1.
    return position < StoredPosition(count - 1) ? count - 1 : -1;
}

CBeatMarks::~CBeatMarks() { std::free(m_entries); }

// Clears the entries but keeps the array and its capacity for reuse.
int CBeatMarks::Reset() {
    if (m_entries) std::memset(m_entries, 0, sizeof(stBeatInfoEntry) * m_capacity);
    m_count = 0;
    return kTactusNoError;
}

// Keeps the newest marks and drops the older ones: with five marks and a count of 2, entries 3 and
// 4 move to 0 and 1.
int CBeatMarks::FlushMarks(int count) {
    HVX_ASSERT(count >= 0 && count <= m_count);
    if (count > 0)
        std::memmove(m_entries, m_entries + (m_count - count), sizeof(stBeatInfoEntry) * count);
    m_count = count;
    return kTactusNoError;
}

int CBeatMarks::GenerateInitialBuffers(int count) {
    // The array can be set up only once; later growth is left to the adding methods.
    if (m_entries) return kTactusNotReady;
    if (count < 0) return kTactusInvalidArgument;
    auto* entries =
        static_cast<stBeatInfoEntry*>(std::calloc(count > 0 ? count : 1, sizeof(stBeatInfoEntry)));
    if (!entries) return kTactusAllocationFailed;
    m_entries = entries;
    m_capacity = count;
    return kTactusNoError;
}

int CBeatMarks::GetMarkBuffer(stBeatInfoEntry*& entries) {
    entries = m_entries;
    // This is the capacity, not the number of marks in use.
    return m_capacity;
}

float CBeatMarks::GetTransitionEnergy(int index) const {
    if (index < 0 || index >= m_count) return -1.0f;
    return m_entries[index].fTransitionEnergy;
}

int CBeatMarks::GetLastMark() const { return m_count > 0 ? m_entries[m_count - 1].iPosition : -1; }

int CBeatMarks::RemoveLastMark() {
    if (m_count > 0) --m_count;
    return kTactusNoError;
}

bool CBeatMarks::GrowForOneMore() {
    if (m_count < m_capacity) return true;
    // Capacity 0 grows to 16, 10 to 26 and 16 to 32. The 64-bit product lets a doubling past the
    // int range be capped instead of overflowing.
    const int64_t wanted = m_capacity < 16 ? int64_t{m_capacity} + 16 : int64_t{m_capacity} * 2;
    const int capacity = wanted > INT32_MAX ? INT32_MAX : static_cast<int>(wanted);
    if (capacity <= m_count) return false;
    auto* entries = static_cast<stBeatInfoEntry*>(
        std::realloc(m_entries, sizeof(stBeatInfoEntry) * static_cast<size_t>(capacity)));
    // A failed realloc leaves the old array valid, so the existing marks survive.
    if (!entries) return false;
    m_entries = entries;
    m_capacity = capacity;
    return true;
}

int CBeatMarks::AddMark(int position, float energy) {
    return AddMark(position, energy, 0.0f, 0.0f);
}

int CBeatMarks::AddMark(int position, float energy, float tempo, float confidence) {
    if (!GrowForOneMore()) return kTactusAllocationFailed;
    m_entries[m_count++] = {position, energy, tempo, confidence};
    return kTactusNoError;
}

int CBeatMarks::GetMark(int index) const {
    if (index < 0 || index >= m_count) return -1;
    return m_entries[index].iPosition;
}

int CBeatMarks::SetTransitionEnergy(int index, float energy) {
    if (index < 0 || index >= m_count) return kTactusInvalidArgument;
    m_entries[index].fTransitionEnergy = energy;
    return kTactusNoError;
}

// The threshold is accepted but has no effect here.
int CBeatMarks::SetTransitionThreshold(float) { return kTactusNoError; }

// Replaces all marks with a copy of the given ones. Room is made before anything is overwritten,
// so a failed allocation leaves the old marks in place, and a larger array is not shrunk.
int CBeatMarks::PutBuffers(const stBeatInfoEntry* entries, int count) {
    if (count < 0 || (count > 0 && !entries)) return kTactusInvalidArgument;
    if (m_entries) {
        if (m_capacity < count) {
            auto* grown = static_cast<stBeatInfoEntry*>(
                std::realloc(m_entries, sizeof(stBeatInfoEntry) * static_cast<size_t>(count)));
            if (!grown) return kTactusAllocationFailed;
            m_entries = grown;
            m_capacity = count;
        }
    } else {
        if (m_capacity != 0 && m_capacity != count) return kTactusInvalidArgument;
        auto* fresh = static_cast<stBeatInfoEntry*>(
            std::calloc(count > 0 ? count : 1, sizeof(stBeatInfoEntry)));
        if (!fresh) return kTactusAllocationFailed;
        m_entries = fresh;
        m_capacity = count;
    }
    if (count > 0) std::memmove(m_entries, entries, sizeof(stBeatInfoEntry) * count);
    m_count = count;
    return kTactusNoError;
}

// An index equal to the count appends. Inserting 200 at index 1 into 100, 300 moves 300 to index
// 2.
int CBeatMarks::InsertMark(int index, int position, float energy, float tempo, float confidence) {
    HVX_ASSERT(index >= 0 && index <= m_count);
    // Room must come first, because the shift below writes one entry past the current last mark.
    if (!GrowForOneMore()) return kTactusAllocationFailed;
    std::memmove(m_entries + index + 1, m_entries + index,
                 sizeof(stBeatInfoEntry) * (m_count - index));
    m_entries[index] = {position, energy, tempo, confidence};
    ++m_count;
    return kTactusNoError;
}
