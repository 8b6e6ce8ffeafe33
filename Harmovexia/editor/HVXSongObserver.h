#pragma once
/*
 * HVXSongObserver: watches one song for a list of key paths through Observe tokens, calling the
 * handler with the key path after each change; observe() replaces the earlier observation.
 */
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Observe.h"

class QObject;

class HVXSongObserver {
public:
    using Handler = std::function<void(const QString& keyPath)>;

    // Stops watching the earlier song; a null song is not watched.
    void observe(QObject* song, const QStringList& keyPaths, const Handler& handler);

private:
    std::vector<std::unique_ptr<Observe>> m_tokens;
};
