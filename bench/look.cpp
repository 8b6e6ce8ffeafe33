// The look: the dark-mode test (target: at least a million calls a second, from memory), theme
// colours and images made once per theme and key (the theme folder's file opens are counted
// through inotify), and one look-change notification reaching 1,000 themed widgets (target: under
// 2 ms besides their repaint; the widgets are hidden, so nothing is painted).
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <vector>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXTheme.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

void BM_UsingDarkMode(benchmark::State& state) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setBool(HVXDarkModeEnabledKey, true);
    defaults.synchronize();
    const HVXSettingsFileWatch settingsFile;
    int dark = 0;
    for (auto _ : state) {
        dark += HVXAppearance::usingDarkMode();
        benchmark::DoNotOptimize(dark);
    }
    state.counters["calls"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (settingsFile.wasRead()) state.SkipWithError("the dark-mode test touched the settings file");
    state.SetLabel("target >= 1M calls/s");
}
BENCHMARK(BM_UsingDarkMode);

// A theme folder with one colour and one image, and an inotify watch counting the opens of the
// files in its "images" folder.
class WatchedTheme {
public:
    WatchedTheme() {
        const QString folder = m_root.filePath(QStringLiteral("Bench.hvxtheme"));
        QDir().mkpath(folder + QStringLiteral("/images"));
        QFile plist(folder + QStringLiteral("/theme.plist"));
        plist.open(QIODevice::WriteOnly);
        plist.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
            "<key>labelColor</key><string>255 128 0</string>"
            "<key>mainThemeImage</key><string>main.png</string></dict></plist>");
        plist.close();
        QImage image(256, 64, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        image.save(folder + QStringLiteral("/images/main.png"));
        m_theme = HVXTheme::themeAtPath(folder);
        m_inotify = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(m_inotify, QFile::encodeName(folder + QStringLiteral("/images")),
                          IN_OPEN);
    }
    ~WatchedTheme() { close(m_inotify); }

    HVXTheme& theme() { return *m_theme; }
    // Opens counted since the last call.
    int opens() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = read(m_inotify, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                count += (event->mask & IN_OPEN) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    QTemporaryDir m_root;
    std::shared_ptr<HVXTheme> m_theme;
    int m_inotify = -1;
};

void BM_ThemeImageCached(benchmark::State& state) {
    WatchedTheme watched;
    qint64 width = 0;
    for (auto _ : state) {
        width += watched.theme().mainThemeImage().width();
        benchmark::DoNotOptimize(width);
    }
    const int opens = watched.opens();
    state.counters["file_opens"] = opens;
    if (opens != 1) state.SkipWithError("the image was not loaded exactly once");
}
BENCHMARK(BM_ThemeImageCached);

void BM_ThemeColorCached(benchmark::State& state) {
    WatchedTheme watched;
    float red = 0;
    for (auto _ : state) {
        red += watched.theme().labelColor().redF();
        benchmark::DoNotOptimize(red);
    }
}
BENCHMARK(BM_ThemeColorCached);

// For comparison: parsing the colour text on each call, as the cache avoids.
void BM_ThemeColorParsed(benchmark::State& state) {
    WatchedTheme watched;
    const QString key = QStringLiteral("labelColor");
    float red = 0;
    for (auto _ : state) {
        red += watched.theme().themeColor(key).redF();
        benchmark::DoNotOptimize(red);
    }
}
BENCHMARK(BM_ThemeColorParsed);

class Themed : public QWidget {
public:
    explicit Themed(QWidget* parent) : QWidget(parent) {}

private:
    HVXThemedView m_themedView{*this};
};

void BM_NotificationToThousandWidgets(benchmark::State& state) {
    QWidget window;
    std::vector<Themed*> widgets;
    for (int i = 0; i < 1000; ++i) widgets.push_back(new Themed(&window));
    for (auto _ : state) HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
    state.SetLabel("target < 2 ms");
}
BENCHMARK(BM_NotificationToThousandWidgets)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
