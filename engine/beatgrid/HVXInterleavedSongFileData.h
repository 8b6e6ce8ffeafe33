#pragma once
/*
 * HVXInterleavedSongFileData reads a whole song into memory as PCM in the format its caller asks
 * for, optionally feeding a new waveform analyzer on the way. Ordinary files go through this
 * library's own build of the audio-file layer; a stems file (an ".mp4" with exactly five audio
 * tracks: the mix, then four stems) is decoded with FFmpeg, its five tracks in parallel, each on
 * its own thread with its own demuxer, and the stem names come from the JSON in the file's
 * "moov/udta/stem" box.
 *
 * loadURL blocks until done and reports failure only by leaving data() null (and by log lines);
 * frameCount() is then 0 unless an ordinary file failed part way, which keeps what was read.
 * A format the reader cannot deliver itself but HVX::ConvertAudio can produce (interleaved 8, 16,
 * 24, 32-bit integer or 32, 64-bit float PCM) is read as float and converted, so every reader
 * honours it. The reservation made before reading is capped at 1020 s of audio, whatever the
 * file's header claims. One caller loads an object at a time.
 */
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXNewWaveform;

class HVXInterleavedSongFileData {
public:
    static constexpr int kStemTrackCount = 5;

    // True when the path's extension, lower-cased, is "mp4" and the file has exactly five audio
    // tracks. A file that cannot be opened logs "Could not create asset for URL: …".
    static bool isStemFileURL(const QUrl& url);

    void loadURL(const QUrl& url, const AudioStreamBasicDescription& format);
    void loadHVXAudioFileURL(const QUrl& url, const AudioStreamBasicDescription& format);
    void loadSTEMSAudioFileURL(const QUrl& url, const AudioStreamBasicDescription& format);

    const AudioStreamBasicDescription& dataFormat() const { return m_dataFormat; }
    // Null (isNull) when nothing was read; for a stems file, the mix.
    const QByteArray& data() const { return m_data; }
    // Stems file only: the five tracks in track order; empty otherwise.
    const QList<QByteArray>& stemData() const { return m_stemData; }
    // Stems file only: the names from the metadata ("Master" first when it names at most four).
    const QStringList& stemNames() const { return m_stemNames; }
    // Frames in data(); for a stems file the largest frame count among the tracks.
    uint64_t frameCount() const { return m_frameCount; }
    std::shared_ptr<HVXNewWaveform> waveform() const { return m_waveform; }

    bool disableStemsDecoding() const { return m_disableStemsDecoding; }
    void setDisableStemsDecoding(bool disable) { m_disableStemsDecoding = disable; }
    // Forces the ordinary path; the caller then asks for 44100 Hz interleaved 32-bit float.
    bool shouldAnalyzeWaveform() const { return m_shouldAnalyzeWaveform; }
    void setShouldAnalyzeWaveform(bool analyze) { m_shouldAnalyzeWaveform = analyze; }

private:
    void readStemNames(const QString& path);

    AudioStreamBasicDescription m_dataFormat{};
    QByteArray m_data;
    QList<QByteArray> m_stemData;
    QStringList m_stemNames;
    uint64_t m_frameCount = 0;
    std::shared_ptr<HVXNewWaveform> m_waveform;
    bool m_disableStemsDecoding = false;
    bool m_shouldAnalyzeWaveform = false;
    std::mutex m_lock;  // frameCount and the stem results while the track tasks run
};
