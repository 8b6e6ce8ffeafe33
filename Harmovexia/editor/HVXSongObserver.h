#pragma once
/*
 * HVXSongObserver: holds the song of a view or layer and watches a list of its key paths through
 * Observe tokens, calling the handler with the key path after each change.
 */
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Observe.h"

class HVXDataSong;

class HVXSongObserver {
public:
    using Handler = std::function<void(const QString& keyPath)>;

    const std::shared_ptr<HVXDataSong>& song() const { return m_song; }
    // Stops watching the song held and watches keyPaths of the new one (nothing for no song);
    // false, changing nothing, when song is the one held.
    bool replaceSong(std::shared_ptr<HVXDataSong> song, const QStringList& keyPaths,
                     const Handler& handler);

private:
    std::shared_ptr<HVXDataSong> m_song;
    std::vector<std::unique_ptr<Observe>> m_tokens;
};
