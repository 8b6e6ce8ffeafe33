#include "HVXPlayerHooks.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongKeySegment.h"

namespace {

// The duration of the editor's fades, the animator's default.
constexpr int kFadeMilliseconds = 250;

}  // namespace

HVXPlayerHooks::HVXPlayerHooks(QObject* parent) { setParent(parent); }

HVXPlayerHooks::~HVXPlayerHooks() = default;

QString HVXPlayerHooks::itemKey() const {
    const auto song = m_player ? m_player->song() : nullptr;
    return song ? song->key() : QString();
}

void HVXPlayerHooks::setItemKey(const QString& key) {
    const auto song = m_player ? m_player->song() : nullptr;
    if (!song || key.isEmpty()) return;
    HVXAnalyticsClient::sharedClient().logKeyChangeForSong(song->key(), key);
    song->setKey(key);
    song->setSecondKey(QString());
    const auto segments = song->keySegments();
    if (segments.size() == 1) segments.first()->setKey(key);
    HVXDataSongTags::updateFileIfNeeded(*song);
    if (m_table) m_table->reloadData();
    emit itemKeyChanged();
}

QString HVXPlayerHooks::secondItemKey() const {
    const auto song = m_player ? m_player->song() : nullptr;
    return song ? song->secondKey() : QString();
}

void HVXPlayerHooks::setSecondItemKey(const QString& key) {
    if (const auto song = m_player ? m_player->song() : nullptr) song->setSecondKey(key);
}

bool HVXPlayerHooks::canUpdateItemKey() const { return m_player && m_player->song(); }

void HVXPlayerHooks::loadNext() {
    if (canUpdateItemKey() && browsePanelIsVisible() && m_table) m_table->playNextFile();
}

void HVXPlayerHooks::loadPrevious() {
    if (canUpdateItemKey() && browsePanelIsVisible() && m_table) m_table->playPreviousFile();
}

void HVXPlayerHooks::togglePlayback() {
    if (browsePanelIsVisible()) togglePlaybackCommand();
}

void HVXPlayerHooks::togglePlaybackCommand() {
    if (m_editor && m_editor->dataSong()) {
        m_editor->togglePlayback();
        return;
    }
    if (m_table) m_table->playFile();
    // With the option at 0 the loading itself starts playback.
    if (HVXUserDefaults::standardUserDefaults().integerForKey(HVXAutoplayOptionKey) == 0) return;
    if (m_editor) m_editor->togglePlayback();
}

void HVXPlayerHooks::loadNextSong() {
    if (m_table) m_table->playNextFile();
}

void HVXPlayerHooks::loadPreviousSong() {
    if (m_table) m_table->playPreviousFile();
}

void HVXPlayerHooks::closeSongEditor() { fadeEditor(0.0); }

void HVXPlayerHooks::showAudioPlayer() { fadeEditor(1.0); }

void HVXPlayerHooks::fadeEditor(qreal opacity) {
    QWidget* view = m_editor ? m_editor->view() : nullptr;
    if (!view) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    // The editor's area shows while the editor does.
    QWidget* area = view->parentWidget();
    if (opacity > 0.0) {
        if (area) area->show();
        view->show();
    }
    auto* fade = new QPropertyAnimation(effect, "opacity", view);
    fade->setDuration(kFadeMilliseconds);
    fade->setEndValue(opacity);
    if (opacity == 0.0) {
        connect(fade, &QAbstractAnimation::finished, view, [view, area] {
            view->hide();
            if (area) area->hide();
        });
    } else {
        // Fully shown, the editor paints itself again without the effect's cached picture.
        connect(fade, &QAbstractAnimation::finished, view,
                [view] { view->setGraphicsEffect(nullptr); });
    }
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

bool HVXPlayerHooks::canJumpToPlayerSection(int segment) const {
    return m_editor && m_editor->canJumpToSegment(segment);
}

void HVXPlayerHooks::jumpToPlayerSection(int segment) {
    if (m_editor) m_editor->jumpToSegment(segment);
}

void HVXPlayerHooks::togglePianoKeyboard() {
    if (!m_piano) return;
    m_piano->setHost(this);
    if (m_piano->isVisible())
        m_piano->close();
    else
        m_piano->showWindow();
}
