/*
 * Keeps the current song and its file player in step, and tells the interface what changed. A new
 * song goes through loadSong, which either installs a freshly opened file player or clears song
 * and player together. Each swap passes through replacePlayer, which moves the playing signal to
 * the new player; playingDidChange then runs the display timer and announces real changes. Seeks
 * meet in setPlaybackTime, where beat snapping is applied. The observers of the volume and key
 * settings are set up once and act on whatever player or song is current.
 */
#include "HVXAudioPlayer.h"

#include <cmath>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXVolumeLevel.h"
#include "analysis/HVXBeats.h"
#include "platform/audiooutput/PortAudioOutput.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSong.h"

namespace {

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

QString pathOf(const std::shared_ptr<HVXDataSong>& song) { return song ? song->path() : QString(); }

QString minutesAndSeconds(double seconds) {
    // A negative or NaN time fails the comparison and reads 00:00. 125.9 gives 02:05, and 6000
    // gives 100:00, as the width of 2 is only a minimum.
    const qint64 whole = seconds > 0 ? static_cast<qint64>(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

HVXAudioPlayer::HVXAudioPlayer(QObject* parent)
    : QObject(parent), m_player(std::make_unique<HVXAudioFilePlayer>()) {
    m_timer.setInterval(kDisplayIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HVXAudioPlayer::playbackTimeStringChanged);
    connect(m_player.get(), &HVXAudioFilePlayer::playingChanged, this,
            &HVXAudioPlayer::playingDidChange);
    m_volumeObservation =
        std::make_unique<Observe>(&defaults(), HVXVolumeKey, [this](const QVariant&) {
            // After a clear there is no player to tell; the next load reads the setting itself.
            if (m_player) m_player->setVolume(HVXVolumeLevel(defaults(), HVXVolumeKey));
        });
    // Announced once every observer of the setting has run: the key's text is read through a
    // cache that hears of the change by the same signal.
    m_keyViewOptionObservation =
        std::make_unique<Observe>(&defaults(), HVXKeyViewOptionKey, [this](const QVariant&) {
            QMetaObject::invokeMethod(this, &HVXAudioPlayer::songKeyChanged, Qt::QueuedConnection);
        });
}

HVXAudioPlayer::~HVXAudioPlayer() {
    disconnect(m_contextConnection);
    m_timer.stop();
    // Members are destroyed before the QObject base drops its connections, and m_timer goes before
    // m_player. A playing signal sent while the file player shuts down would otherwise reach a
    // destroyed timer.
    if (m_player) disconnect(m_player.get(), nullptr, this, nullptr);
}

void HVXAudioPlayer::setOutputFactory(HVXAudioFilePlayer::OutputFactory factory) {
    m_outputFactory = std::move(factory);
    // An empty factory is stored, but the current player keeps the outputs it has.
    if (m_player && m_outputFactory) m_player->setOutputFactory(m_outputFactory);
}

bool HVXAudioPlayer::autoplaySetting() {
    return defaults().integerForKey(HVXAutoplayOptionKey) == 0;
}

void HVXAudioPlayer::setSong(const std::shared_ptr<HVXDataSong>& song) {
    setSong(song, autoplaySetting());
}

void HVXAudioPlayer::setSong(const std::shared_ptr<HVXDataSong>& song, bool autoplay) {
    if (song == m_song) return;
    const QString oldPath = pathOf(m_song);
    const QString newPath = pathOf(song);
    m_song = song;
    observeSongContext();
    emit songChanged();
    emit songKeyChanged();
    // An empty path on either side forces the load even when both are empty, so a null song always
    // reaches the branch that drops the player.
    if (oldPath.isEmpty() || newPath.isEmpty() || oldPath != newPath) loadSong(autoplay);
    emit playbackTimeStringChanged();
}

void HVXAudioPlayer::loadSong(bool autoplay) {
    if (!m_song) {
        // Paused while the old player is still there, since togglePlayback does nothing without
        // one. The check matters: a toggle would start a paused player.
        if (isPlaying()) togglePlayback();
        replacePlayer(nullptr);
        return;
    }
    const QUrl url = m_song->fileURL();
    if (!HVXFilePath::isRegularFile(url.toLocalFile())) {
        HVXLog(QStringLiteral("file not found at file location: '%1'").arg(url.toString()));
        // The previous song's player is still installed here; clearSong stops and drops it.
        clearSong();
        return;
    }
    // Opened aside in a local, so the installed player is left alone until the new file has proved
    // playable.
    auto player = std::make_unique<HVXAudioFilePlayer>();
    if (m_outputFactory) player->setOutputFactory(m_outputFactory);
    // A file of no length opens but cannot be played or sought.
    if (!player->openURL(url) || !(player->playbackDuration() > 0)) {
        HVXLog(QStringLiteral("Audio player could not open file '%1'").arg(url.toString()));
        replacePlayer(nullptr);
        clearSong();
        return;
    }
    replacePlayer(std::move(player));
    emit playbackTimeStringChanged();
    // The volume is set on the file player, not kept here, so each new one has to be given the
    // setting.
    m_player->setVolume(HVXVolumeLevel(defaults(), HVXVolumeKey));
    // A song of 240 s starts at 60 s. The seek comes before the autoplay, so playback begins at
    // the offset and not at zero.
    if (defaults().boolForKey(HVXStartsTrackWithOffsetKey)) seekWithoutSnapping(duration() * 0.25);
    if (autoplay) togglePlayback();
}

void HVXAudioPlayer::clearSong() {
    // The song goes first, so slots that run while the player stops and is replaced already find
    // none. It is reset directly because setSong would enter loadSong again.
    m_song.reset();
    observeSongContext();
    if (isPlaying()) togglePlayback();
    replacePlayer(nullptr);
    emit songChanged();
    emit songKeyChanged();
    emit playbackTimeStringChanged();
}

void HVXAudioPlayer::replacePlayer(std::unique_ptr<HVXAudioFilePlayer> player) {
    // Cut off before the swap, so the old player cannot report its own stop; the call at the end
    // settles timer and state for the new player or for none.
    if (m_player) disconnect(m_player.get(), nullptr, this, nullptr);
    // The old file player stops its output and closes its file as it goes.
    m_player = std::move(player);
    if (m_player) {
        connect(m_player.get(), &HVXAudioFilePlayer::playingChanged, this,
                &HVXAudioPlayer::playingDidChange);
    }
    emit playerChanged();
    playingDidChange();
}

void HVXAudioPlayer::playingDidChange() {
    const bool playing = isPlaying();
    if (playing) {
        m_timer.start();
    } else if (m_timer.isActive()) {
        m_timer.stop();
        emit playbackTimeStringChanged();  // a last update of the display
    }
    // Compared with the state last announced, so swapping one paused player for another emits
    // nothing, while replacing a playing one by a paused one emits once.
    if (playing != m_wasPlaying) {
        m_wasPlaying = playing;
        emit playingChanged();
    }
}

void HVXAudioPlayer::observeSongContext() {
    // The link to the previous song's context goes first, so at most one connection exists and it
    // belongs to the current song.
    disconnect(m_contextConnection);
    HVXManagedObjectContext* context = m_song ? m_song->managedObjectContext() : nullptr;
    if (!context) return;
    m_contextConnection = connect(
        context, &HVXManagedObjectContext::objectsDidChange, this,
        [this](const QList<HVXManagedObject::Pointer>&, const QList<HVXManagedObject::Pointer>&,
               const QList<HVXManagedObject::Pointer>& deleted) {
            for (const HVXManagedObject::Pointer& object : deleted) {
                if (m_song && object.get() == m_song.get()) {
                    // This call also breaks the connection that is running this slot, so the loop
                    // ends right after it.
                    setSong(nullptr);
                    return;
                }
            }
        });
}

double HVXAudioPlayer::duration() const { return m_player ? m_player->playbackDuration() : 0.0; }

double HVXAudioPlayer::playbackTime() const { return m_player ? m_player->playbackTime() : 0.0; }

void HVXAudioPlayer::setPlaybackTime(double time) {
    const double length = duration();
    if (!m_player || !(length > 0)) return;
    // Beats that are not an HVXBeats count as none, and the time is then used unsnapped.
    const auto beats =
        m_snapsToBeat && m_song ? std::dynamic_pointer_cast<HVXBeats>(m_song->beats()) : nullptr;
    if (beats) time = beats->nearestBeatTime(time, length);
    // The file player seeks by fraction: 50 s of 200 s is 0.25. The length check above rules out a
    // division by zero.
    m_player->seekToProgress(time / length);
    emit playbackTimeStringChanged();
}

void HVXAudioPlayer::seekWithoutSnapping(double time) {
    // Switches the shared flag off for one seek and restores what the caller had chosen.
    const bool snaps = m_snapsToBeat;
    m_snapsToBeat = false;
    setPlaybackTime(time);
    m_snapsToBeat = snaps;
}

bool HVXAudioPlayer::isPlaying() const { return m_player && m_player->isPlaying(); }

QString HVXAudioPlayer::playButtonImage() const {
    return isPlaying() ? QStringLiteral("pause-button") : QStringLiteral("play-button");
}

QString HVXAudioPlayer::alternatePlayButtonImage() const {
    return isPlaying() ? QStringLiteral("pause-button-hovered")
                       : QStringLiteral("play-button-hovered");
}

QString HVXAudioPlayer::songKey() const {
    return m_song ? HVXDataSongTags::displayedKey(*m_song) : QStringLiteral(" ");
}

QString HVXAudioPlayer::timeText(double elapsed, double total) {
    return minutesAndSeconds(elapsed) + QStringLiteral(" / ") + minutesAndSeconds(total);
}

std::optional<HVXAttributedString> HVXAudioPlayer::playbackTimeString() const {
    if (!m_song) return std::nullopt;
    const QString text = timeText(playbackTime(), duration());
    const bool dark = HVXAppearance::usingDarkMode();
    const QFont font =
        HVXFonts::shared().fontOrSystemFont(QStringLiteral("Roboto"), kTimeStringPoints);
    // The slash belongs to the second part: "02:05 " takes the elapsed colour and "/ 03:20" the
    // stronger one.
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    HVXAttributedString string;
    string.append({text.left(slash), font,
                   dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor()});
    string.append({text.mid(slash), font, dark ? QColor(Qt::white) : QColor(Qt::black)});
    return string;
}

HVXAudioFilePlayer::OutputFactory HVXAudioPlayer::deviceOutputs() {
    return []() -> std::unique_ptr<AudioOutput> {
        // Asked each time an output is made, not when the factory is handed out.
        if (!PortAudioOutput::hasDevice()) return nullptr;
        return std::make_unique<PortAudioOutput>();
    };
}

void HVXAudioPlayer::togglePlayback() {
    if (!m_player) return;
    const bool starting = !m_player->isPlaying();
    m_player->togglePlayback();
    // Only a start that leaves the player neither playing nor with an audio queue counts as
    // lacking an output; a pause ends here too.
    if (!starting || m_player->isPlaying() || m_player->hasAudioQueue()) return;
    // The stored text doubles as the mark that the announcement has been made.
    if (!m_outputMessage.isEmpty()) return;
    m_outputMessage = tr("No audio output is available: songs cannot be played.");
    HVXLog(QStringLiteral("Audio player found no audio output"));
    emit audioOutputUnavailable(m_outputMessage);
}

void HVXAudioPlayer::forward() {
    const double length = duration();
    if (!(length > 0)) return;
    const double time = std::min(playbackTime() + kStepSeconds, length);
    // At 199.5 s of 200 s the minimum is the length itself, so the exact comparison holds and
    // playback is paused before the seek to the end.
    if (time == length && isPlaying()) togglePlayback();
    setPlaybackTime(time);
}

void HVXAudioPlayer::back() {
    if (!(duration() > 0)) return;
    // Both steps seek through setPlaybackTime, so with snapping on they land on the beat nearest
    // their target.
    setPlaybackTime(std::max(playbackTime() - kStepSeconds, 0.0));
}
