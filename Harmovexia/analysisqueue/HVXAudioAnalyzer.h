#pragma once
/*
 * HVXAudioAnalyzer: beats and spectral waveform of one file for the song editor, computed on a
 * background thread (a QThreadPool task) and reported once to the delegate on the main thread.
 * Nothing it computes is stored. The delegate is held weakly and told only through the messages
 * it overrides; the running task keeps the analyzer alive until it has reported.
 *
 * analyzeFileAtURL is called on the main thread; results and errorReason are read there after
 * the report. Files with no channels or more than kMaximumChannels are refused before any buffer
 * is sized.
 */
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

#include "analysis/HVXBeats.h"
#include "audiofile/HVXAudioFile.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "platform/foundation/HVXError.h"

class HVXAudioAnalyzer;

class HVXAudioAnalyzerDelegate {
public:
    virtual ~HVXAudioAnalyzerDelegate() = default;
    virtual void analysisDidFinish(HVXAudioAnalyzer& analyzer);
    // error: HVXErrorDomain, code 0, with description, failure reason and file path.
    virtual void analysisDidFail(HVXAudioAnalyzer& analyzer, const HVXError& error);
};

class HVXAudioAnalyzer : public std::enable_shared_from_this<HVXAudioAnalyzer> {
    // Only create() makes analyzers: the running task keeps one alive through shared ownership.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    static constexpr UInt32 kFramesPerBlock = 512;
    static constexpr UInt32 kMaximumChannels = 32;

    static std::shared_ptr<HVXAudioAnalyzer> create();
    explicit HVXAudioAnalyzer(ConstructionKey) {}
    ~HVXAudioAnalyzer();
    HVXAudioAnalyzer(const HVXAudioAnalyzer&) = delete;
    HVXAudioAnalyzer& operator=(const HVXAudioAnalyzer&) = delete;

    // Starts the background analysis of the file and returns at once; ignored while analysing.
    void analyzeFileAtURL(const QUrl& url);

    bool openAudioFile(AudioStreamBasicDescription* format);
    void closeAudioFile();
    // The background work: decode, feed the beat and waveform analyzers, finish, then report.
    void analyzeAudioData();
    // On the main thread: ends the analysis and tells the delegate.
    void notifyDelegate();

    const QUrl& fileURL() const { return m_fileURL; }
    const std::shared_ptr<HVXBeats>& beats() const { return m_beats; }
    const std::shared_ptr<HVXNewWaveform>& waveform() const { return m_waveform; }
    const QString& errorReason() const { return m_errorReason; }
    bool isAnalyzing() const { return m_analyzing.load(); }

    std::weak_ptr<HVXAudioAnalyzerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<HVXAudioAnalyzerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

private:
    void readAndAnalyze(UInt32 channels);

    QUrl m_fileURL;
    std::shared_ptr<HVXBeats> m_beats;
    std::shared_ptr<HVXNewWaveform> m_waveform;
    QString m_errorReason;
    std::atomic<bool> m_analyzing{false};
    std::weak_ptr<HVXAudioAnalyzerDelegate> m_delegate;
    HVXAudioFile* m_audioFile = nullptr;
};
