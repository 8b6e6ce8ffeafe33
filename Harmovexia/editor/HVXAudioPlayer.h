#pragma once
/*
 * HVXAudioPlayer: the application's one song player, over one HVXAudioFilePlayer per loaded file.
 *
 * - setSong loads the song's file only when its path differs from the current song's (another
 *   object for the same file keeps playing undisturbed). Opening reads the file's headers; a
 *   missing file, one that does not open or one of no length is logged, and player and song are
 *   cleared. After a load the volume follows "volume", "starts track with offset" starts at a
 *   quarter of the duration (never snapped), and playback starts when the caller asks for
 *   autoplay (setSong without it asks when "autoplay option" is 0).
 * - playbackTime seeks, snapped to the song's nearest beat while snapsToBeat is on; nothing seeks
 *   while the duration is not positive. forward/back step one second within the file.
 * - A start that finds no audio output (deviceOutputs without a device) leaves the player paused
 *   at its position; the first such start logs and announces it, later ones say nothing.
 * - Without a player every command does nothing and duration, playbackTime and isPlaying read
 *   0, 0 and false.
 * - playbackTimeString is "mm:ss / mm:ss" in Roboto 14.5, the elapsed part in the secondary text
 *   colour; refreshed every 0.5 s while playing, after each load and each seek.
 * - The song is cleared when its store context reports it deleted.
 * Main thread only; the file player reports "playing" on the main thread, and no call here waits
 * for its decoder or output threads.
 */
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/theme/HVXAttributedString.h"
#include "audiofile/HVXAudioFilePlayer.h"

class HVXDataSong;
class Observe;

class HVXAudioPlayer : public QObject, public HVXAnalysisPlayer {
    Q_OBJECT
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY playerChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(QString songKey READ songKey NOTIFY songKeyChanged)
    Q_PROPERTY(QString playButtonImage READ playButtonImage NOTIFY playingChanged)
    Q_PROPERTY(QString alternatePlayButtonImage READ alternatePlayButtonImage NOTIFY playingChanged)
public:
    static constexpr double kStepSeconds = 1.0;
    static constexpr int kDisplayIntervalMs = 500;
    static constexpr double kTimeStringPoints = 14.5;

    explicit HVXAudioPlayer(QObject* parent = nullptr);
    ~HVXAudioPlayer() override;

    // Where each new file player's output comes from; the file player's default when unset.
    void setOutputFactory(HVXAudioFilePlayer::OutputFactory factory);
    // The program's outputs: the default audio device, or none, so that without a device nothing
    // pretends to play.
    static HVXAudioFilePlayer::OutputFactory deviceOutputs();
    // Set once a start found no audio output; the text says so.
    QString outputMessage() const { return m_outputMessage; }

    // Whether loads start playing by the settings: "autoplay option" 0.
    static bool autoplaySetting();

    std::shared_ptr<HVXDataSong> song() const override { return m_song; }
    void setSong(const std::shared_ptr<HVXDataSong>& song) override;
    void setSong(const std::shared_ptr<HVXDataSong>& song, bool autoplay);

    HVXAudioFilePlayer* player() const { return m_player.get(); }
    // The display timer runs only while playing.
    bool isDisplayTimerActive() const { return m_timer.isActive(); }

    double duration() const;
    double playbackTime() const;
    void setPlaybackTime(double time);
    bool snapsToBeat() const { return m_snapsToBeat; }
    void setSnapsToBeat(bool snaps) { m_snapsToBeat = snaps; }
    bool canPlay() const { return m_player != nullptr; }
    bool isPlaying() const;

    QString playButtonImage() const;
    QString alternatePlayButtonImage() const;
    QString songKey() const;
    // None without a song.
    std::optional<HVXAttributedString> playbackTimeString() const;
    // "mm:ss / mm:ss" of whole seconds, rounded down; minutes are not wrapped.
    static QString timeText(double elapsed, double total);

    void togglePlayback();
    void forward();
    void back();

signals:
    void songChanged();
    void playerChanged();
    void playingChanged();
    void songKeyChanged();
    void playbackTimeStringChanged();
    // Sent once, the first time playback cannot start for want of an audio output.
    void audioOutputUnavailable(const QString& message);

private:
    void loadSong(bool autoplay);
    void clearSong();
    void replacePlayer(std::unique_ptr<HVXAudioFilePlayer> player);
    void playingDidChange();
    void observeSongContext();
    void seekWithoutSnapping(double time);

    std::shared_ptr<HVXDataSong> m_song;
    std::unique_ptr<HVXAudioFilePlayer> m_player;
    HVXAudioFilePlayer::OutputFactory m_outputFactory;
    QTimer m_timer;
    bool m_snapsToBeat = true;
    bool m_wasPlaying = false;
    QString m_outputMessage;
    QMetaObject::Connection m_contextConnection;
    std::unique_ptr<Observe> m_volumeObservation;
    std::unique_ptr<Observe> m_keyViewOptionObservation;
};
