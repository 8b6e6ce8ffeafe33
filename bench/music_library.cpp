// The music library's export: reading an export of 100,000 tracks and 1,000 playlists (target:
// under 1.5 s, about 15 us a track; peak memory under 3 x the file size, counter "peak / file"),
// and filtering its playlists for the import window (target: under 10 ms).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "BenchApplication.h"
#include "Harmovexia/library/import/HVXiTunesPlaylists.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/musiclibrary/ITLibrary.h"

namespace {

constexpr int kTracks = 100000;
constexpr int kPlaylists = 1000;
constexpr int kItemsPerPlaylist = 100;

// A track as the music application writes it, with the keys the reader skips as well.
QByteArray trackEntry(int id) {
    const QByteArray number = QByteArray::number(id);
    return "\t\t<key>" + number + "</key>\n\t\t<dict>\n" + "\t\t\t<key>Track ID</key><integer>" +
           number + "</integer>\n" + "\t\t\t<key>Size</key><integer>" +
           QByteArray::number(4000000 + id) + "</integer>\n" +
           "\t\t\t<key>Total Time</key><integer>" + QByteArray::number(200000 + id % 90000) +
           "</integer>\n" + "\t\t\t<key>Track Number</key><integer>" +
           QByteArray::number(id % 14 + 1) + "</integer>\n" +
           "\t\t\t<key>Year</key><integer>2019</integer>\n" +
           "\t\t\t<key>Date Modified</key><date>2021-03-04T10:11:12Z</date>\n" +
           "\t\t\t<key>Date Added</key><date>2021-03-04T10:11:12Z</date>\n" +
           "\t\t\t<key>Bit Rate</key><integer>320</integer>\n" +
           "\t\t\t<key>Sample Rate</key><integer>44100</integer>\n" +
           "\t\t\t<key>Play Count</key><integer>" + QByteArray::number(id % 40) + "</integer>\n" +
           "\t\t\t<key>Persistent ID</key><string>" + number.rightJustified(16, '0') +
           "</string>\n" + "\t\t\t<key>Track Type</key><string>File</string>\n" +
           "\t\t\t<key>Name</key><string>Track number " + number + "</string>\n" +
           "\t\t\t<key>Artist</key><string>Artist " + QByteArray::number(id % 997) + "</string>\n" +
           "\t\t\t<key>Album</key><string>Album " + QByteArray::number(id % 7919) + "</string>\n" +
           "\t\t\t<key>Genre</key><string>Deep House</string>\n" +
           "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n" +
           "\t\t\t<key>Location</key><string>file://localhost/home/dj/Music/Artist%20" +
           QByteArray::number(id % 997) + "/Track%20number%20" + number +
           ".mp3</string>\n\t\t</dict>\n";
}

QByteArray playlistEntry(const QByteArray& name, int firstTrack, int count,
                         const QByteArray& flags = {}) {
    QByteArray items;
    for (int i = 0; i < count; ++i)
        items += "\t\t\t\t<dict><key>Track ID</key><integer>" +
                 QByteArray::number((firstTrack + i) % kTracks + 1) + "</integer></dict>\n";
    return "\t\t<dict>\n\t\t\t<key>Name</key><string>" + name + "</string>\n" + flags +
           "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n" + items +
           "\t\t\t</array>\n\t\t</dict>\n";
}

// Writes the export piece by piece, so the whole text is never held in memory.
qint64 writeExport(const QString& path) {
    std::ofstream file(path.toStdString(), std::ios::binary);
    const auto write = [&file](const QByteArray& bytes) {
        file.write(bytes.constData(), bytes.size());
    };
    write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>Tracks</key>\n\t<dict>\n");
    for (int id = 1; id <= kTracks; ++id) write(trackEntry(id));
    write("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n");
    write(playlistEntry("Library", 0, kTracks,
                        "\t\t\t<key>Master</key><true/>\n\t\t\t<key>Visible</key><false/>\n"));
    for (int i = 0; i < kPlaylists - 1; ++i)
        write(playlistEntry("Playlist " + QByteArray::number(i), i * 97, kItemsPerPlaylist));
    write("\t</array>\n</dict>\n</plist>\n");
    return qint64(file.tellp());
}

qint64 statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return 0;
}

// Forgets the resident-set high-water mark, so that VmHWM tells the peak from here on.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

class MusicLibrary : public benchmark::Fixture {
public:
    void SetUp(benchmark::State&) override {
        if (m_fileSize) return;
        m_fileSize = writeExport(m_folder.filePath(QStringLiteral("Library.xml")));
        HVXUserDefaults::standardUserDefaults().setObject(
            ITLibraryFileKey, m_folder.filePath(QStringLiteral("Library.xml")));
    }

protected:
    static std::shared_ptr<const ITLibrary> read() {
        return ITLibrary::libraryWithAPIVersion(QStringLiteral("1.0"), nullptr);
    }

    QTemporaryDir m_folder;
    qint64 m_fileSize = 0;
};

BENCHMARK_DEFINE_F(MusicLibrary, ReadExport)(benchmark::State& state) {
    resetPeakMemory();
    const qint64 before = statusKilobytes("VmRSS:");
    qsizetype playlists = read()->allPlaylists().size();
    const qint64 peak = statusKilobytes("VmHWM:") - before;
    for (auto _ : state) benchmark::DoNotOptimize(playlists = read()->allPlaylists().size());
    state.counters["file MB"] = double(m_fileSize) / 1e6;
    state.counters["peak / file"] = double(peak) * 1024.0 / double(m_fileSize);
    state.counters["us / track"] =
        benchmark::Counter(double(kTracks), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    state.counters["playlists"] = double(playlists);
    state.SetLabel("target < 1.5 s, peak < 3 x file");
}
BENCHMARK_REGISTER_F(MusicLibrary, ReadExport)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_DEFINE_F(MusicLibrary, FilterPlaylists)(benchmark::State& state) {
    const auto library = read();
    qsizetype listed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(listed = HVXiTunesPlaylists::importable(*library).size());
    state.counters["listed"] = double(listed);
    state.SetLabel("target < 10 ms");
}
BENCHMARK_REGISTER_F(MusicLibrary, FilterPlaylists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
