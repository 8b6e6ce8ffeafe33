#pragma once
/*
 * The onset tracker's mark list: a CBeatMarks with a selection. SetTransitionThreshold takes a
 * snapshot of the marks stronger than the threshold; while it is on, GetNumOfMarks and GetMark
 * see only the selected marks. Every other operation works on all marks.
 */
#include <vector>

#include "CBeatMarks.h"

class COnsetMarks : public CBeatMarks {
public:
    int GetNumOfMarks() const override;
    int GetMark(int index) const override;
    int SetTransitionThreshold(float threshold) override;

private:
    bool m_selectionOn = false;
    std::vector<int> m_selected;
    float m_threshold = 0.0f;
};
