#pragma once
/*
 * HVXWaveformCache: waveform data of audio files kept in memory, one entry per file URL, so a
 * view can show a file's waveform again without reading the file. Callers that rewrite a file
 * take its entry out before the write and put it back under the file's URL afterwards.
 * Any thread; the process-wide cache lives as long as the process.
 */
#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <mutex>

class HVXWaveformCache {
public:
    static HVXWaveformCache& sharedCache();

    // The data cached for the file; empty when there is none.
    QByteArray cachedWaveformDataForAudioFile(const QUrl& url) const;
    // Replaces the file's entry; empty data or an empty URL store nothing.
    void cacheWaveformData(const QByteArray& data, const QUrl& url);
    void removeCachedDataForFile(const QUrl& url);

private:
    mutable std::mutex m_lock;
    QHash<QUrl, QByteArray> m_entries;
};
