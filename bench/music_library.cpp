// The music library's export: reading an export of 100,000 tracks and 1,000 playlists, in its XML
// form (target: under 1.5 s, about 15 us a track; peak memory under 3 x the file size, counter
// "peak / file") and in its binary form (target: under 5 s; peak under 20 x the file size, as the
// property-list library holds the whole tree, 13 to 16 x in practice), and filtering its playlists
// for the import window (target: under 10 ms).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <utility>

#include "BenchApplication.h"
#include "Harmovexia/library/import/HVXiTunesPlaylists.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/musiclibrary/ITLibrary.h"
#include "tests/support/HVXHostilePropertyLists.h"

namespace {

// Makes one artificial music library, writes it as an XML and as a binary property list, and times
// reading either form and filtering its playlists. The track entries and playlists come from the
// same functions for both writers, so the two files describe the same library. The fixture writes
// the files on its first set-up and, before each run, stores the path of the chosen one in the
// user defaults, which must happen before the library is read. Peak memory is taken from the
// process's status file around one untimed read.
constexpr int kTracks = 100000;
constexpr int kPlaylists = 1000;
constexpr int kItemsPerPlaylist = 100;

// A value of the export: an integer, a string or a date (written as it stands).
struct Value {
    // The order matters: xmlEntries() uses the number as an index into its element names, and
    // BinaryExport::value() puts it in its lookup key.
    enum Type { Integer, String, Date };
    Type type;
    QByteArray text;
    qint64 integer = 0;
};

Value integerValue(qint64 number) { return {Value::Integer, {}, number}; }
Value stringValue(const QByteArray& text) { return {Value::String, text}; }

using Entries = QList<std::pair<QByteArray, Value>>;

// A track as the music application writes it, with the keys the reader skips as well.
Entries trackEntries(int id) {
    const QByteArray number = QByteArray::number(id);
    const Value date{Value::Date, "2021-03-04T10:11:12Z"};
    // The remainders give repeated but predictable values: track 15 gets track number 2, total
    // time 200015 and persistent ID "0000000000000015". Artists repeat after 997 tracks and albums
    // after 7919, so the binary form can share those strings, while names and locations differ for
    // each track.
    return {
        {"Track ID", integerValue(id)},
        {"Size", integerValue(4000000 + id)},
        {"Total Time", integerValue(200000 + id % 90000)},
        {"Track Number", integerValue(id % 14 + 1)},
        {"Year", integerValue(2019)},
        {"Date Modified", date},
        {"Date Added", date},
        {"Bit Rate", integerValue(320)},
        {"Sample Rate", integerValue(44100)},
        {"Play Count", integerValue(id % 40)},
        {"Persistent ID", stringValue(number.rightJustified(16, '0'))},
        {"Track Type", stringValue("File")},
        {"Name", stringValue("Track number " + number)},
        {"Artist", stringValue("Artist " + QByteArray::number(id % 997))},
        {"Album", stringValue("Album " + QByteArray::number(id % 7919))},
        {"Genre", stringValue("Deep House")},
        {"Kind", stringValue("MPEG audio file")},
        {"Location",
         stringValue("file://localhost/home/dj/Music/Artist%20" + QByteArray::number(id % 997) +
                     "/Track%20number%20" + number + ".mp3")},
    };
}

// The playlists: the whole library (the master list), then lists of a hundred tracks each.
struct Playlist {
    QByteArray name;
    QList<int> trackIDs;
    bool isMaster = false;
};

QList<Playlist> playlists() {
    QList<Playlist> lists;
    Playlist library{"Library", {}, true};
    for (int id = 1; id <= kTracks; ++id) library.trackIDs.append(id);
    lists.append(library);
    // One fewer than kPlaylists, as the master list already counts as one.
    for (int i = 0; i < kPlaylists - 1; ++i) {
        Playlist list{"Playlist " + QByteArray::number(i), {}};
        // Each list starts 97 tracks after the one before: list 0 holds IDs 1 to 100 and list 1
        // holds 98 to 197, so neighbours share three tracks. The remainder plus one keeps IDs
        // within 1 to kTracks if the constants change; at these sizes the last list ends at 96906
        // and nothing wraps.
        for (int item = 0; item < kItemsPerPlaylist; ++item)
            list.trackIDs.append((i * 97 + item) % kTracks + 1);
        lists.append(list);
    }
    return lists;
}

// Keys and text go in unescaped, so they must not hold characters such as "&" or "<"; the entries
// made here have none.
QByteArray xmlEntries(const Entries& entries) {
    static const char* const kElements[] = {"integer", "string", "date"};
    QByteArray xml;
    for (const auto& [key, value] : entries) {
        const QByteArray element = kElements[value.type];
        const QByteArray text =
            value.type == Value::Integer ? QByteArray::number(value.integer) : value.text;
        xml += "\t\t\t<key>" + key + "</key><" + element + ">" + text + "</" + element + ">\n";
    }
    return xml;
}

QByteArray xmlPlaylist(const Playlist& list) {
    QByteArray items;
    for (const int id : list.trackIDs)
        items += "\t\t\t\t<dict><key>Track ID</key><integer>" + QByteArray::number(id) +
                 "</integer></dict>\n";
    // Only the master list carries these two keys; the others leave them out rather than writing
    // the opposite values.
    const QByteArray flags =
        list.isMaster ? "\t\t\t<key>Master</key><true/>\n\t\t\t<key>Visible</key><false/>\n"
                      : QByteArray();
    return "\t\t<dict>\n\t\t\t<key>Name</key><string>" + list.name + "</string>\n" + flags +
           "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n" + items +
           "\t\t\t</array>\n\t\t</dict>\n";
}

// Writes the XML form piece by piece, so the whole text is never held in memory.
qint64 writeXMLExport(const QString& path) {
    std::ofstream file(path.toStdString(), std::ios::binary);
    const auto write = [&file](const QByteArray& bytes) {
        file.write(bytes.constData(), bytes.size());
    };
    write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>Tracks</key>\n\t<dict>\n");
    for (int id = 1; id <= kTracks; ++id)
        write("\t\t<key>" + QByteArray::number(id) + "</key>\n\t\t<dict>\n" +
              xmlEntries(trackEntries(id)) + "\t\t</dict>\n");
    write("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n");
    for (const Playlist& list : playlists()) write(xmlPlaylist(list));
    write("\t</array>\n</dict>\n</plist>\n");
    // The position after the last write is the file's size, even though some bytes may still be
    // buffered; the stream flushes them when it closes on return.
    return qint64(file.tellp());
}

// The binary form, each key and equal value written once, as the application's writer does (dates
// as their text).
class BinaryExport {
public:
    // Works from the leaves up: the writer hands out an index for each value, and a dictionary or
    // array is made from the indexes of its members, so the top dictionary comes last. The
    // finished bytes are held in memory as a whole, and their count is returned.
    qint64 write(const QString& path) {
        QList<std::pair<quint32, quint32>> tracks;
        for (int id = 1; id <= kTracks; ++id)
            tracks.append({string(QByteArray::number(id)), dictionary(trackEntries(id))});
        const quint32 tracksValue = m_writer.dictionary(tracks);
        QList<quint32> lists;
        for (const Playlist& list : playlists()) {
            QList<quint32> items;
            for (const int id : list.trackIDs)
                items.append(m_writer.dictionary({{string("Track ID"), value(integerValue(id))}}));
            QList<std::pair<quint32, quint32>> entries{{string("Name"), string(list.name)}};
            if (list.isMaster) {
                entries.append({string("Master"), m_writer.boolean(true)});
                entries.append({string("Visible"), m_writer.boolean(false)});
            }
            entries.append({string("Playlist Items"), m_writer.array(items)});
            lists.append(m_writer.dictionary(entries));
        }
        const quint32 top = m_writer.dictionary(
            {{string("Tracks"), tracksValue}, {string("Playlists"), m_writer.array(lists)}});
        const QByteArray bytes = m_writer.list(top);
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
        return bytes.size();
    }

private:
    quint32 string(const QByteArray& text) { return value(stringValue(text)); }
    quint32 value(const Value& entry) {
        // The type digit keeps equal text of different types apart: the integer 5 becomes "05" and
        // the string "5" becomes "150", since a string's unused integer is 0.
        const QByteArray name =
            QByteArray::number(int(entry.type)) + entry.text + QByteArray::number(entry.integer);
        if (const auto found = m_written.constFind(name); found != m_written.cend()) return *found;
        // Dates take the string branch too.
        const quint32 index = entry.type == Value::Integer ? m_writer.integer(entry.integer)
                                                           : m_writer.string(entry.text);
        m_written.insert(name, index);
        return index;
    }
    quint32 dictionary(const Entries& entries) {
        QList<std::pair<quint32, quint32>> items;
        for (const auto& [key, entry] : entries) items.append({string(key), value(entry)});
        return m_writer.dictionary(items);
    }

    HVXBinaryPropertyListWriter m_writer;
    // Maps a lookup key to its index in m_writer, so its entries are valid only for that writer.
    QHash<QByteArray, quint32> m_written;
};

// The field must start the line and should include its colon, as in "VmRSS:". The number
// conversion skips the blanks before the digits and stops at the unit after them. Gives 0 if no
// line matches.
qint64 statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return 0;
}

// Gives freed memory back and forgets the resident-set high-water mark, so that VmHWM tells the
// peak from here on.
void resetPeakMemory() {
    ::malloc_trim(0);
    // The mark restarts from the current resident size, so the freed memory has to be given back
    // first.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Both forms of the export, written once; the setting names the one the benchmark reads.
class MusicLibrary : public benchmark::Fixture {
public:
    // Runs before every benchmark run, but a size other than 0 shows that the files exist. Each
    // registered benchmark has its own fixture object, so ReadExport and FilterPlaylists each
    // write their own pair, while both arguments of ReadExport share one.
    void SetUp(benchmark::State& state) override {
        if (m_xmlSize == 0) {
            m_xmlSize = writeXMLExport(file(false));
            m_binarySize = BinaryExport().write(file(true));
        }
        HVXUserDefaults::standardUserDefaults().setObject(ITLibraryFileKey,
                                                          file(state.range(0) == kBinary));
    }

protected:
    // These values must match the Arg() numbers in the registrations below.
    static constexpr int kXML = 0;
    static constexpr int kBinary = 1;

    QString file(bool binary) const {
        return m_folder.filePath(binary ? QStringLiteral("Library.bplist")
                                        : QStringLiteral("Library.xml"));
    }
    static std::shared_ptr<const ITLibrary> read() {
        return ITLibrary::libraryWithAPIVersion(QStringLiteral("1.0"), nullptr);
    }

    QTemporaryDir m_folder;
    qint64 m_xmlSize = 0;
    qint64 m_binarySize = 0;
};

BENCHMARK_DEFINE_F(MusicLibrary, ReadExport)(benchmark::State& state) {
    const bool binary = state.range(0) == kBinary;
    const qint64 fileSize = binary ? m_binarySize : m_xmlSize;
    resetPeakMemory();
    const qint64 before = statusKilobytes("VmRSS:");
    // This untimed read sets the peak. The library may be released at the end of the statement,
    // but the high-water mark still keeps its largest size.
    qsizetype playlists = read()->allPlaylists().size();
    const qint64 peak = statusKilobytes("VmHWM:") - before;
    for (auto _ : state) benchmark::DoNotOptimize(playlists = read()->allPlaylists().size());
    state.counters["file MB"] = double(fileSize) / 1e6;
    state.counters["peak / file"] = double(peak) * 1024.0 / double(fileSize);
    // The two flags together turn tracks per second into seconds per track: a read of 2 s gives 2
    // / 100000, or 20 microseconds.
    state.counters["us / track"] =
        benchmark::Counter(double(kTracks), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    state.counters["playlists"] = double(playlists);
    state.SetLabel(binary ? "binary; target < 5 s, peak < 20 x file"
                          : "XML; target < 1.5 s, peak < 3 x file");
}
BENCHMARK_REGISTER_F(MusicLibrary, ReadExport)
    ->ArgName("binary")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_DEFINE_F(MusicLibrary, FilterPlaylists)(benchmark::State& state) {
    // Read once before the loop, so that only the filtering is timed.
    const auto library = read();
    qsizetype listed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(listed = HVXiTunesPlaylists::importable(*library).size());
    state.counters["listed"] = double(listed);
    state.SetLabel("target < 10 ms");
}
// The argument is needed although the body ignores it, because SetUp() reads range(0); 0 chooses
// the XML form.
BENCHMARK_REGISTER_F(MusicLibrary, FilterPlaylists)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
