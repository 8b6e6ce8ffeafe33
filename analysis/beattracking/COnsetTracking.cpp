/*
 * Creates the mark list and hands out its entry buffer, or null if the list sets none.
 */
#include "COnsetTracking.h"

COnsetTracking::COnsetTracking() : m_marks(std::make_unique<COnsetMarks>()) {
    m_marks->GenerateInitialBuffers(8192);
}

COnsetTracking::~COnsetTracking() = default;

stBeatInfoEntry* COnsetTracking::GetMarkBuffer() {
    stBeatInfoEntry* entries = nullptr;
    m_marks->GetMarkBuffer(entries);
    return entries;
}
