#include "HVXSongObserver.h"

void HVXSongObserver::observe(QObject* song, const QStringList& keyPaths, const Handler& handler) {
    m_tokens.clear();
    if (!song) return;
    for (const QString& keyPath : keyPaths) {
        m_tokens.push_back(std::make_unique<Observe>(
            song, keyPath, [handler, keyPath](const QVariant&) { handler(keyPath); }));
    }
}
