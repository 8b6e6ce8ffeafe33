/*
 * Keeps waveform data in a hash behind one mutex, so threads take turns.
 */
#include "HVXWaveformCache.h"

HVXWaveformCache& HVXWaveformCache::sharedCache() {
    static HVXWaveformCache cache;
    return cache;
}

QByteArray HVXWaveformCache::cachedWaveformDataForAudioFile(const QUrl& url) const {
    std::lock_guard guard(m_lock);
    return m_entries.value(url);
}

void HVXWaveformCache::cacheWaveformData(const QByteArray& data, const QUrl& url) {
    // A lookup reports a miss as empty data, so stored empty data would look like no entry.
    if (data.isEmpty() || url.isEmpty()) return;
    std::lock_guard guard(m_lock);
    m_entries.insert(url, data);
}

void HVXWaveformCache::removeCachedDataForFile(const QUrl& url) {
    std::lock_guard guard(m_lock);
    m_entries.remove(url);
}
