/*
 * Checks how an asynchronous audio analysis reports back to its delegate. The fixture writes a
 * drum recording into a temporary folder, a test starts an analysis on a file URL, and
 * waitUntilIdle runs events until the analyzer is idle again. The recording delegate keeps what
 * each report brought, and the test then compares that with the analyzer's own results. Events
 * have to run during the wait because the report is expected on the main thread, which the test
 * itself occupies.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include "Harmovexia/analysisqueue/HVXAudioAnalyzer.h"
#include "analysis/HVXBeatAnalyzer.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Success and failure are counted apart, so that a doubled or mixed report shows up as a wrong
// count. The URL and the error are kept for checks after the callback has returned.
class RecordingDelegate : public HVXAudioAnalyzerDelegate {
public:
    void analysisDidFinish(HVXAudioAnalyzer& analyzer) override {
        ++finished;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        url = analyzer.fileURL();
    }
    void analysisDidFail(HVXAudioAnalyzer& analyzer, const HVXError& failure) override {
        ++failed;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        url = analyzer.fileURL();
        error = failure;
    }
    int told() const { return finished + failed; }

    int finished = 0;
    int failed = 0;
    bool onMainThread = false;
    QUrl url;
    HVXError error;
};

// Runs the main thread's events until the analyzer is idle, then a little longer so that a
// second report would arrive too.
void waitUntilIdle(const HVXAudioAnalyzer& analyzer) {
    QElapsedTimer timer;
    timer.start();
    // The limit of 120 s turns an analysis that never ends into failed expectations instead of a
    // hung run.
    while (analyzer.isAnalyzing() && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class HVXAudioAnalyzerTest : public HVXTemporaryFolderTest {
protected:
    // The first test compares the waveform's duration with these 8 s, so the two numbers have to
    // change together.
    QUrl songURL() {
        HVXSignal drums;
        drums.kind = HVXSignal::Kind::Drums;
        drums.seconds = 8.0;
        const std::string written =
            HVXWriteAudioFixture(path("drums.wav").toStdString(), drums, HVXFixtureFormat::Wav16);
        // ASSERT macros need a function returning void, so a failed write is only noted here.
        EXPECT_FALSE(written.empty());
        return QUrl::fromLocalFile(QString::fromStdString(written));
    }
};

}  // namespace

TEST_F(HVXAudioAnalyzerTest, ReportsBeatsAndWaveformOnceOnTheMainThread) {
    // The engine version the program starts with; a second call while busy is ignored.
    HVXBeatAnalyzer::setTactusVersion(1);
    const auto delegate = std::make_shared<RecordingDelegate>();
    const auto analyzer = HVXAudioAnalyzer::create();
    analyzer->setDelegate(delegate);
    const QUrl url = songURL();
    analyzer->analyzeFileAtURL(url);
    // The busy state has to hold before any event has run, otherwise waitUntilIdle would stop
    // waiting at once.
    EXPECT_TRUE(analyzer->isAnalyzing());
    // The test never writes other.wav, so a second analysis that did start would show as a failure
    // or as a different URL.
    analyzer->analyzeFileAtURL(QUrl::fromLocalFile(path("other.wav")));
    waitUntilIdle(*analyzer);

    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(delegate->failed, 0)
        << delegate->error.userInfo().value(HVXLocalizedFailureReasonKey).toString().toStdString();
    EXPECT_TRUE(delegate->onMainThread);
    EXPECT_EQ(delegate->url, url);
    ASSERT_NE(analyzer->beats(), nullptr);
    EXPECT_FALSE(analyzer->beats()->beatTimes().isEmpty());
    ASSERT_NE(analyzer->waveform(), nullptr);
    EXPECT_NEAR(analyzer->waveform()->duration(), 8.0, 1e-9);
    EXPECT_TRUE(analyzer->errorReason().isNull());
}

TEST_F(HVXAudioAnalyzerTest, FailuresCarryTheirReasonAndPath) {
    QFile text(path("words.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all\n");
    text.close();

    // The reason is compared as a prefix. The text file's row stops at the opening quote, which
    // leaves the rest of that message unchecked.
    const struct {
        const char* name;
        QString path;
        QString reason;
    } rows[] = {
        {"missing", path("missing.wav"),
         QStringLiteral("No file at path:'%1'").arg(path("missing.wav"))},
        {"not audio", path("words.mp3"), QStringLiteral("Could not open the input audio file ('")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto delegate = std::make_shared<RecordingDelegate>();
        const auto analyzer = HVXAudioAnalyzer::create();
        analyzer->setDelegate(delegate);
        analyzer->analyzeFileAtURL(QUrl::fromLocalFile(row.path));
        waitUntilIdle(*analyzer);

        EXPECT_EQ(delegate->failed, 1);
        EXPECT_EQ(delegate->finished, 0);
        EXPECT_TRUE(delegate->onMainThread);
        const HVXError& error = delegate->error;
        EXPECT_EQ(error.domain(), HVXErrorDomain);
        EXPECT_EQ(error.code(), 0);
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("Creating the audio waveform failed"));
        EXPECT_TRUE(analyzer->errorReason().startsWith(row.reason))
            << analyzer->errorReason().toStdString();
        EXPECT_EQ(error.userInfo().value(HVXLocalizedFailureReasonKey).toString(),
                  analyzer->errorReason());
        EXPECT_EQ(error.userInfo().value(HVXFilePathErrorKey).toString(), row.path);
    }
}

TEST_F(HVXAudioAnalyzerTest, SilentOrMissingDelegateStillEndsTheAnalysis) {
    const auto silent = std::make_shared<HVXAudioAnalyzerDelegate>();
    const auto analyzer = HVXAudioAnalyzer::create();
    analyzer->setDelegate(silent);
    analyzer->analyzeFileAtURL(QUrl::fromLocalFile(path("missing.wav")));
    waitUntilIdle(*analyzer);
    EXPECT_FALSE(analyzer->isAnalyzing());

    // A delegate gone before the report is not told; the analyzer may be dropped while it runs.
    auto gone = std::make_shared<RecordingDelegate>();
    auto dropped = HVXAudioAnalyzer::create();
    dropped->setDelegate(gone);
    dropped->analyzeFileAtURL(songURL());
    // The weak pointer watches the analyzer without keeping it alive. After the resets below the
    // test owns no reference, so expiry means that the running analysis has let go of it too.
    const std::weak_ptr<HVXAudioAnalyzer> watcher = dropped;
    dropped.reset();
    gone.reset();
    QElapsedTimer timer;
    timer.start();
    while (!watcher.expired() && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(watcher.expired());
}
