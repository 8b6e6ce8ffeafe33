#pragma once
// A generated 120 BPM song and a shown editor for the song editor's tests.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "Harmovexia/editor/HVXAudioPlayer.h"
#include "Harmovexia/editor/HVXDataSongEditorScrollView.h"
#include "Harmovexia/editor/HVXDataSongEditorViewController.h"
#include "Harmovexia/editor/HVXSongRowDrag.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "analysis/HVXBeats.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "platform/audiooutput/AudioOutput.h"
#include "platform/audiooutput/NullAudioOutput.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXBeep.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongWaveform.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXAudioFixtures.h"

inline HVXUserDefaults& HVXEditorTestDefaults() { return HVXUserDefaults::standardUserDefaults(); }

// Runs the event loop until done() holds or ten seconds have passed.
inline bool HVXEditorWaitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The test song: 96 s of drums at 120 BPM as FLAC, its beats every half second from 0.5 s, and
// its spectral waveform; made once for the test program.
struct HVXEditorTestSong {
    static constexpr double kSeconds = 96.0;
    static constexpr int kRate = 44100;

    static const HVXEditorTestSong& shared() {
        static const HVXEditorTestSong song;
        return song;
    }

    QString path;
    std::shared_ptr<HVX::tarvon::WaveformData> waveformData;

    std::shared_ptr<HVXNewWaveform> waveform() const {
        auto beats = std::make_shared<std::vector<double>>();
        for (double t = 0.0; t < kSeconds; t += 0.5) beats->push_back(t);
        return HVXNewWaveform::waveformWithWaveformData(waveformData, beats, 120.0, kSeconds);
    }
    static std::shared_ptr<HVXBeats> beats() {
        QList<double> times;
        for (double t = 0.5; t < kSeconds; t += 0.5) times.append(t);
        auto beats = HVXBeats::beatsWithBeatTimes(times);
        beats->setTempo(120.0f);
        return beats;
    }

private:
    HVXEditorTestSong() {
        HVXSignal signal;
        signal.kind = HVXSignal::Kind::Drums;
        signal.tempo = 120.0;
        signal.seconds = kSeconds;
        const std::vector<float> samples = HVXSynthesize(signal);
        path = m_folder.filePath(QStringLiteral("song.flac"));
        path = QString::fromStdString(
            HVXWriteAudioFixture(path.toStdString(), samples, kRate, 2, HVXFixtureFormat::Flac16));
        HVXNewWaveformAnalyzer analyzer;
        const size_t frames = samples.size() / 2;
        for (size_t start = 0; start < frames; start += 512) {
            const size_t count = std::min<size_t>(512, frames - start);
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0].mNumberChannels = 2;
            list.mBuffers[0].mDataByteSize = static_cast<UInt32>(count * 8);
            list.mBuffers[0].mData = const_cast<float*>(samples.data() + 2 * start);
            analyzer.analyzeFrames(static_cast<UInt32>(count), &list);
        }
        analyzer.finishAnalysis();
        waveformData = analyzer.waveform()->sharedWaveformData();
    }

    QTemporaryDir m_folder;
};

// An output the test pulls by hand: the position moves only by the frames pulled, so a test
// plays an exact stretch of a song.
class HVXPulledAudioOutput : public AudioOutput {
public:
    bool open(int channels, double, unsigned long, Render render, Stopped) override {
        m_channels = channels;
        m_render = std::move(render);
        return true;
    }
    bool start() override { return m_running = true; }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    // Renders one buffer while running.
    void pull(unsigned long frames = 512) {
        if (!m_running) return;
        std::vector<float> buffer(frames * size_t(m_channels));
        m_running = m_render(buffer.data(), frames);
    }

private:
    int m_channels = 2;
    Render m_render;
    bool m_running = false;
};

// A song table holding songs by row; a drag source for drops on the editor.
class HVXFakeSongTable : public QWidget, public HVXSongRowDragSource {
public:
    QList<std::shared_ptr<HVXDataSong>> rows;
    QList<int> played;

    int numberOfRows() const override { return int(rows.size()); }
    std::shared_ptr<HVXDataSong> songAtRow(int row) const override { return rows.value(row); }
    void playItemAtRow(int row) override { played.append(row); }

    // The drag of the given rows, as the table writes it.
    std::unique_ptr<QMimeData> dragOfRows(const QList<int>& dragged) const {
        auto data = std::make_unique<QMimeData>();
        QByteArray plist =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>";
        QList<std::shared_ptr<HVXDataSong>> songs;
        for (int row : dragged) {
            plist += "<integer>" + QByteArray::number(row) + "</integer>";
            if (auto song = rows.value(row)) songs.append(song);
        }
        plist += "</array></plist>";
        data->setData(HVXSongDragType, plist);
        HVXDatabase::writeDataSongsToPasteboard(songs, data.get());
        return data;
    }
};

// Counts beeps while it lives.
class HVXBeepCounter {
public:
    HVXBeepCounter() {
        m_previous = HVXSetBeepHandler([this] { ++count; });
    }
    ~HVXBeepCounter() { HVXSetBeepHandler(m_previous); }
    int count = 0;

private:
    std::function<void()> m_previous;
};
