/*
 * Narrows the mark list to marks above a threshold by keeping their indices, not copies, so the
 * snapshot must be taken again once marks are removed or replaced.
 */
#include "COnsetMarks.h"

#include "CTactusResult.h"

int COnsetMarks::GetNumOfMarks() const {
    return m_selectionOn ? static_cast<int>(m_selected.size()) : CBeatMarks::GetNumOfMarks();
}

int COnsetMarks::GetMark(int index) const {
    if (!m_selectionOn) return CBeatMarks::GetMark(index);
    if (index < 0 || index >= static_cast<int>(m_selected.size())) return -1;
    return CBeatMarks::GetMark(m_selected[index]);
}

int COnsetMarks::SetTransitionThreshold(float threshold) {
    m_threshold = threshold;
    m_selected.clear();
    // The base count is used so that a new threshold looks at all marks, not at the previous
    // selection.
    const int count = CBeatMarks::GetNumOfMarks();
    for (int i = 0; i < count; ++i)
        if (GetTransitionEnergy(i) > m_threshold) m_selected.push_back(i);
    m_selectionOn = true;
    return kTactusNoError;
}
