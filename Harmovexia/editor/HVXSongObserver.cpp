/*
 * Swaps the held song and makes one Observe token per key path for it.
 */
#include "HVXSongObserver.h"

#include "store/HVXDataSong.h"

bool HVXSongObserver::replaceSong(std::shared_ptr<HVXDataSong> song, const QStringList& keyPaths,
                                  const Handler& handler) {
    if (song == m_song) return false;
    // Tokens were made on the old song's raw pointer, so they go before m_song lets it go.
    m_tokens.clear();
    m_song = std::move(song);
    if (!m_song) return true;
    for (const QString& keyPath : keyPaths) {
        m_tokens.push_back(std::make_unique<Observe>(
            m_song.get(), keyPath, [handler, keyPath](const QVariant&) { handler(keyPath); }));
    }
    return true;
}
