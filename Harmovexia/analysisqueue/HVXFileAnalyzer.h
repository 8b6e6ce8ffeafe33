#pragma once
/*
 * HVXFileAnalyzer: the local analysis driver. One pass reads an audio file once, as 44100 Hz
 * interleaved float with the file's channels in blocks of 512 frames, hands every block to the
 * analyzers that are switched on (in the order of HVXAnalyzerSlot), finishes them at the end of
 * the file and keeps their results. Caller-given time segments are closed at their exact end
 * frame, each taking the key and volume of its stretch.
 *
 * A pass runs on its caller's thread and blocks it; the analyzers stay on that thread. cancel()
 * may come from any thread and takes effect after the block being read. The driver never touches
 * the analysis queue row: where a failure must mark the row failed, rowFailed() says so and the
 * caller applies it on the main thread. The file is always closed before analyzeFile returns.
 *
 * Files with no channels, more than kMaximumChannels or no sample rate are refused before any
 * buffer is sized.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "HVXAnalyzerAdapter.h"
#include "HVXAudioFileFunctions.h"
#include "analysis/HVXAnalysisSegment.h"
#include "analysis/HVXBeats.h"
#include "analysis/HVXEnergySegment.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "engine/waveform/HVXNewWaveform.h"

// The overview waveform object; made from the overview analyzer once it exists in the program.
class HVXWaveform;

// The analyzers of a pass, in the order every block reaches them.
enum class HVXAnalyzerSlot {
    NewWaveform,
    Volume,
    Waveform,
    Energy,
    Beat,
    Key,
    ClippedPeaks,
};
inline constexpr size_t kHVXAnalyzerSlotCount = 7;

// What an analyzer of a pass is made with.
struct HVXAnalyzerSetup {
    UInt32 channels = 2;
    // 512-frame blocks the pass should feed, from the file's header (at most the longest song
    // analysed); analyzers size their results for them.
    long long expectedBlocks = 0;
    double energyDuration = 0.0;  // seconds
    float tempoAdaptationSpeed = 0.0f;
};

class HVXFileAnalyzer {
public:
    static constexpr UInt32 kFramesPerBlock = 512;
    static constexpr double kSampleRate = 44100.0;
    static constexpr UInt32 kMaximumChannels = 32;

    HVXFileAnalyzer() = default;
    virtual ~HVXFileAnalyzer();
    HVXFileAnalyzer(const HVXFileAnalyzer&) = delete;
    HVXFileAnalyzer& operator=(const HVXFileAnalyzer&) = delete;

    static std::shared_ptr<HVXFileAnalyzer> analyzer();

    // One pass over the file at path. True when the file was read to its end and every required
    // analyzer finished; false on any failure or after cancel().
    bool analyzeFile(const QString& path);

    // Opens path and fills format with the file's own format; on failure prints why and leaves
    // inputFile null.
    bool openInputFile(const QString& path, AudioStreamBasicDescription* format);
    void closeAudioFile();
    HVXAudioFile* inputFile() const { return m_inputFile; }

    void cancel() { m_cancelled.store(true); }
    void setCancelled(bool cancelled) { m_cancelled.store(cancelled); }
    bool isCancelled() const { return m_cancelled.load(); }

    // The last pass failed in a way that marks its queue row failed (status 3).
    bool rowFailed() const { return m_rowFailed; }

    bool analyzesKey() const { return m_analyzesKey; }
    void setAnalyzesKey(bool on) { m_analyzesKey = on; }
    bool analyzesTempo() const { return m_analyzesTempo; }
    void setAnalyzesTempo(bool on) { m_analyzesTempo = on; }
    bool analyzesVolume() const { return m_analyzesVolume; }
    void setAnalyzesVolume(bool on) { m_analyzesVolume = on; }
    bool analyzesEnergy() const { return m_analyzesEnergy; }
    void setAnalyzesEnergy(bool on) { m_analyzesEnergy = on; }
    bool analyzesWaveform() const { return m_analyzesWaveform; }
    void setAnalyzesWaveform(bool on) { m_analyzesWaveform = on; }
    bool analyzesNewWaveform() const { return m_analyzesNewWaveform; }
    void setAnalyzesNewWaveform(bool on) { m_analyzesNewWaveform = on; }
    bool analyzesClippedPeaks() const { return m_analyzesClippedPeaks; }
    void setAnalyzesClippedPeaks(bool on) { m_analyzesClippedPeaks = on; }
    bool wholeFileKeyAnalysis() const { return m_wholeFileKeyAnalysis; }
    void setWholeFileKeyAnalysis(bool on) { m_wholeFileKeyAnalysis = on; }

    const QList<std::shared_ptr<HVXAnalysisSegment>>& segments() const { return m_segments; }
    void setSegments(QList<std::shared_ptr<HVXAnalysisSegment>> segments) {
        m_segments = std::move(segments);
    }
    float tempoAdaptationSpeed() const { return m_tempoAdaptationSpeed; }
    void setTempoAdaptationSpeed(float speed) { m_tempoAdaptationSpeed = speed; }
    // Before a pass: the energy analyzer's duration when above 0. After it: frames ÷ 44100.
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }

    const std::shared_ptr<HVXAnalysisSegment>& currentSegment() const { return m_currentSegment; }
    const std::shared_ptr<HVXNewKeyAnalyzer>& wholeFileKeyAnalyzer() const {
        return m_wholeFileKeyAnalyzer;
    }

    const std::shared_ptr<HVXAnalysisSegment>& key() const { return m_key; }
    const std::shared_ptr<HVXBeats>& beats() const { return m_beats; }
    const QList<QByteArray>& beatmarks() const { return m_beatmarks; }
    int32_t signature() const { return m_signature; }
    const std::shared_ptr<HVXNewWaveform>& waveformNew() const { return m_waveformNew; }
    const std::shared_ptr<HVXWaveform>& waveform() const { return m_waveform; }
    const QList<std::shared_ptr<HVXEnergySegment>>& energySegments() const {
        return m_energySegments;
    }
    uint64_t numberOfClippedPeaks() const { return m_numberOfClippedPeaks; }
    float volume() const { return m_volume; }

    void setAudioFileFunctions(HVXAudioFileFunctions functions) {
        m_audioFile = std::move(functions);
    }

    // The program's analyzer for a slot; null when it cannot be made.
    static std::unique_ptr<HVXAnalyzerAdapter> makeStandardAnalyzer(HVXAnalyzerSlot slot,
                                                                    const HVXAnalyzerSetup& setup);

protected:
    // Makes each analyzer of a pass (and the renewed key and volume analyzers at segment ends).
    virtual std::unique_ptr<HVXAnalyzerAdapter> makeAnalyzer(HVXAnalyzerSlot slot,
                                                             const HVXAnalyzerSetup& setup);

private:
    using Analyzers = std::array<std::unique_ptr<HVXAnalyzerAdapter>, kHVXAnalyzerSlotCount>;

    bool readAndAnalyze(const QString& path);
    bool makeAnalyzers(Analyzers& analyzers, const HVXAnalyzerSetup& setup);
    // Closes the current segment after its last block, `total` frames into the file; false when
    // the pass must end.
    bool closeSegment(Analyzers& analyzers, const HVXAnalyzerSetup& setup, uint64_t total,
                      qsizetype& segmentIndex);
    bool finish(Analyzers& analyzers, uint64_t totalFrames);
    float volumeOf(const HVXAnalyzerAdapter* adapter) const;

    bool processKeyData(HVXAnalyzerAdapter* analyzer);
    bool processTempoData(HVXAnalyzerAdapter* analyzer);
    bool processWaveformData(HVXAnalyzerAdapter* analyzer);
    bool processEnergyData(HVXAnalyzerAdapter* analyzer);
    bool processNewWaveformData(HVXAnalyzerAdapter* analyzer);
    bool processClippedPeaksData(HVXAnalyzerAdapter* analyzer);

    HVXAudioFileFunctions m_audioFile;
    HVXAudioFile* m_inputFile = nullptr;
    std::atomic<bool> m_cancelled{false};
    bool m_rowFailed = false;

    bool m_analyzesKey = false;
    bool m_analyzesTempo = false;
    bool m_analyzesVolume = false;
    bool m_analyzesEnergy = false;
    bool m_analyzesWaveform = false;
    bool m_analyzesNewWaveform = false;
    bool m_analyzesClippedPeaks = false;
    bool m_wholeFileKeyAnalysis = false;

    QList<std::shared_ptr<HVXAnalysisSegment>> m_segments;
    float m_tempoAdaptationSpeed = 0.0f;
    double m_duration = 0.0;
    std::shared_ptr<HVXAnalysisSegment> m_currentSegment;
    std::shared_ptr<HVXNewKeyAnalyzer> m_wholeFileKeyAnalyzer;

    std::shared_ptr<HVXAnalysisSegment> m_key;
    std::shared_ptr<HVXBeats> m_beats;
    QList<QByteArray> m_beatmarks;
    int32_t m_signature = 0;
    std::shared_ptr<HVXNewWaveform> m_waveformNew;
    std::shared_ptr<HVXWaveform> m_waveform;
    QList<std::shared_ptr<HVXEnergySegment>> m_energySegments;
    uint64_t m_numberOfClippedPeaks = 0;
    float m_volume = 0.0f;
};
