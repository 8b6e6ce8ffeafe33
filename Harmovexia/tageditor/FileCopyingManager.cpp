/*
 * Keeps a copying flag that signals only real changes, while a cancel is counted even when nothing
 * was copying.
 */
#include "FileCopyingManager.h"

FileCopyingManager& FileCopyingManager::sharedManager() {
    static FileCopyingManager manager;
    return manager;
}

void FileCopyingManager::setCopying(bool copying) {
    if (m_copying == copying) return;
    m_copying = copying;
    emit isCopyingChanged();
}

void FileCopyingManager::cancelCopying() {
    ++m_cancelCount;
    setCopying(false);
}
