// The Rekordbox collection at 100,000 tracks: load, lookup by path, and a save after one track's
// cues changed. The load and the save report their peak resident memory against the file size
// (run each on its own: the peak of an earlier benchmark hides a later one's). The load runs on
// short tracks of few attributes and on tracks with every attribute a full export writes: the
// share of what each track keeps falls as the attributes' texts grow.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DJCollectionBench.h"
#include "djexchange/HVXRekordboxDatabase.h"

using namespace HVXDJ;

namespace {
constexpr int kTracks = 100000;
// One collection track; %1 is its number.
constexpr char kTrack[] =
    "<TRACK TrackID=\"%1\" Name=\"Song %1\" Artist=\"Artist\" "
    "Location=\"file://localhost/Music/Song%20%1.mp3\" TotalTime=\"240\">"
    "<TEMPO Inizio=\"0.1\" Bpm=\"124\" Metro=\"4/4\" Battito=\"1\"/>"
    "<POSITION_MARK Name=\"\" Type=\"0\" Start=\"12.5\" Num=\"0\" Red=\"40\" "
    "Green=\"226\" Blue=\"20\"/></TRACK>\n";
// The same with every attribute of a full export, a memory cue and a hot cue.
constexpr char kFullTrack[] =
    "<TRACK TrackID=\"%1\" Name=\"Song Title Number %1 (Extended Mix)\" "
    "Artist=\"Some Artist feat. Another Singer\" Composer=\"Writer One, Writer Two\" "
    "Album=\"The Album of the Year\" Grouping=\"Peak Time\" Genre=\"Progressive House\" "
    "Kind=\"MP3 File\" Size=\"14523904\" TotalTime=\"362\" DiscNumber=\"1\" "
    "TrackNumber=\"7\" Year=\"2019\" AverageBpm=\"124.00\" DateAdded=\"2020-03-14\" "
    "BitRate=\"320\" SampleRate=\"44100\" Comments=\"Energy 7 - 8A - great intro\" "
    "PlayCount=\"12\" Rating=\"204\" "
    "Location=\"file://localhost/Users/someone/Music/Artist%20Name/Album%20Title/"
    "07%20Song%20Title%20Number%20%1%20(Extended%20Mix).mp3\" Remixer=\"\" Tonality=\"8A\" "
    "Label=\"Record Label Ltd\" Mix=\"Extended Mix\">"
    "<TEMPO Inizio=\"0.025\" Bpm=\"124.00\" Metro=\"4/4\" Battito=\"1\"/>"
    "<POSITION_MARK Name=\"Intro\" Type=\"0\" Start=\"0.025\" Num=\"-1\"/>"
    "<POSITION_MARK Name=\"Drop\" Type=\"0\" Start=\"62.050\" Num=\"0\" Red=\"40\" "
    "Green=\"226\" Blue=\"20\"/></TRACK>\n";

enum TrackShape { kShort, kFull };

const QString& collectionPath(TrackShape shape = kShort) {
    static QTemporaryDir folder;
    auto write = [](const char* name, const char* track) {
        const QString file = folder.filePath(QString::fromLatin1(name));
        writeGeneratedCollection(
            file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
            "<COLLECTION Entries=\"100000\">\n",
            kTracks, [track](int i) { return QString::fromLatin1(track).arg(i).toUtf8(); },
            "</COLLECTION>\n<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\" Count=\"0\"/>"
            "</PLAYLISTS>\n</DJ_PLAYLISTS>\n");
        return file;
    };
    if (shape == kFull) {
        static const QString full = write("full.xml", kFullTrack);
        return full;
    }
    static const QString path = write("rekordbox.xml", kTrack);
    return path;
}

void BM_Load(benchmark::State& state) {
    runCollectionLoad<HVXRekordboxDatabase>(
        state, collectionPath(TrackShape(state.range(0))),
        [](const auto& database) { return database.isRekordboxDBLoaded(); });
}
BENCHMARK(BM_Load)
    ->Arg(kShort)
    ->Arg(kFull)
    ->ArgName("full_tracks")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Lookup(benchmark::State& state) {
    HVXRekordboxDatabase database(QUrl::fromLocalFile(collectionPath()));
    QList<QUrl> urls;
    for (int i = 0; i < 1000; ++i) {
        urls.append(QUrl::fromLocalFile(QStringLiteral("/Music/Song %1.mp3").arg(i * 97)));
    }
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.trackForSongFileAtURL(urls[i++ % urls.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup);

void BM_SaveAfterOneChange(benchmark::State& state) {
    QTemporaryDir folder;
    const QString copy = folder.filePath("rekordbox.xml");
    QFile::copy(collectionPath(), copy);
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl::fromLocalFile(copy));
    HVXRekordboxDatabase database;
    const auto track = database.trackForSongFileAtURL(QUrl::fromLocalFile("/Music/Song 5.mp3"));
    const double before = peakResidentBytes();
    double time = 1;
    for (auto _ : state) {
        track->addCue(HVXRekordboxCuePoint::rekordboxCueWithCuePoint({time++, "Drop"}, 1));
        database.save(nullptr);
    }
    state.counters["peak_growth_per_file_size"] =
        (peakResidentBytes() - before) / double(QFileInfo(copy).size());
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
}
BENCHMARK(BM_SaveAfterOneChange)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

BENCHMARK_MAIN();
