// Reproduces the service's key model (service/HVXServiceKeyDetector.cpp) from labelled songs held
// apart from the benchmark's: the Fit and Choose parts of the key corpus (bench/KeyCorpus.h).
//
//   hvx-bench-key_fit [cache folder]
//
// Every song of the two parts is rendered and analysed as the analysis operation does; the
// request's pitch values and bar key features are kept in <cache folder>/fit.tsv and choose.tsv
// (made on the first run, read on later ones; the folder defaults to "key-fit-cache"). The key
// profiles are the mean profiles of the Fit part's one-key songs, each placed on its written tonic,
// each source's mean weighed alike. The bass weight, the relative-key margin, the gain a two-key
// mix needs and the spread of the bass over pitch classes that lets a mix be tried are then chosen
// on the Choose part from a grid: the settings whose worse source has the
// most exact main keys, ties to the better mean weighted score. The program prints the model as the
// detector's source spells it and the Choose part's scores per source with the kinds of errors
// left.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <thread>

#include "BenchApplication.h"
#include "KeyCorpus.h"
#include "ServiceKeyPipeline.h"
#include "service/HVXServiceKeyDetector.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

constexpr int kWorkers = 2;
// The mix gains tried, the first switching two-key mixes off, and the bass spreads tried with each
// of the others.
constexpr double kMixGains[] = {std::numeric_limits<double>::infinity(), 0.05, 0.1, 0.15, 0.2, 0.3};
constexpr double kMixBassSpreads[] = {0.02, 0.03, 0.04, 0.06};

struct SongFeatures {
    HVXKeyCorpusSong song;
    std::vector<double> pitch, features;
};

// The whole-file segment's "PitchProbabilities" and "Features" of the request for the song.
bool analyse(SongFeatures& entry, const QString& path) {
    const std::vector<float> samples = HVXRenderKeyCorpusSong(entry.song);
    if (samples.empty()) return false;
    HVXWriteAudioFixture(path.toStdString(), samples, HVXSongSampleRate, 2,
                         HVXFixtureFormat::Wav16);
    const QJsonObject segment =
        QJsonDocument::fromJson(HVXServiceRequestForFile(path.toStdString()))
            .object()
            .value(QStringLiteral("Segments"))
            .toArray()
            .at(0)
            .toObject();
    for (const QJsonValue value : segment.value(QStringLiteral("PitchProbabilities")).toArray()) {
        entry.pitch.push_back(value.toDouble());
    }
    for (const QJsonValue value : segment.value(QStringLiteral("Features")).toArray()) {
        entry.features.push_back(value.toDouble());
    }
    return true;
}

QString joined(const std::vector<double>& values) {
    QStringList texts;
    for (double value : values) texts << QString::number(value, 'g', 9);
    return texts.join(u' ');
}

std::vector<double> split(const QString& text) {
    std::vector<double> values;
    for (const QString& item : text.split(u' ', Qt::SkipEmptyParts))
        values.push_back(item.toDouble());
    return values;
}

// The part's songs with their features: from the cache file, or analysed and written there. The
// cache holds one line per song in corpus order, fields split by tabs: name, source, style,
// SoundFont, key rows written, pitch values, features.
std::vector<SongFeatures> partFeatures(HVXKeyCorpusPart part, const QString& cachePath) {
    std::vector<SongFeatures> entries;
    for (const HVXKeyCorpusSong& song : HVXKeyCorpus(part)) entries.push_back({song, {}, {}});
    QFile cache(cachePath);
    if (cache.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream lines(&cache);
        size_t i = 0;
        for (QString line; lines.readLineInto(&line) && i < entries.size(); ++i) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() != 7 || fields[0].toStdString() != entries[i].song.name) break;
            entries[i].pitch = split(fields[5]);
            entries[i].features = split(fields[6]);
        }
        if (i == entries.size()) return entries;
        std::fprintf(stderr, "%s is out of date; analysing again\n", qPrintable(cachePath));
    }
    QTemporaryDir folder;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            const QString path = folder.filePath(QStringLiteral("song%1.wav").arg(worker));
            for (size_t i; (i = next++) < entries.size();) {
                if (!analyse(entries[i], path)) failed = true;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    if (failed) {
        std::fprintf(stderr, "a song could not be rendered or analysed\n");
        return {};
    }
    if (!cache.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return entries;
    QTextStream out(&cache);
    for (const SongFeatures& entry : entries) {
        const HVXKeyCorpusSong& song = entry.song;
        QStringList keys;
        for (int row : song.keyRows) keys << QString::number(row);
        out << QString::fromStdString(song.name) << '\t' << QString::fromStdString(song.source)
            << '\t' << QString::fromStdString(song.style) << '\t'
            << QString::fromStdString(song.soundFontName) << '\t' << keys.join(u',') << '\t'
            << joined(entry.pitch) << '\t' << joined(entry.features) << '\n';
    }
    return entries;
}

HVXService::KeyEvidence evidenceOf(const SongFeatures& entry) {
    return HVXService::keyEvidence(entry.pitch, entry.features);
}

void addFromTonic(HVXService::PitchProfile& total, const HVXService::PitchProfile& profile,
                  int tonic) {
    for (int i = 0; i < 12; ++i) total[size_t(i)] += profile[size_t((i + tonic) % 12)];
}

void normalise(HVXService::PitchProfile& profile) {
    double total = 0.0;
    for (double value : profile) total += value;
    if (total > 0.0) {
        for (double& value : profile) value /= total;
    }
}

// The mean profiles of the one-key songs, each source's mean weighed alike.
HVXService::KeyModel fittedProfiles(const std::vector<SongFeatures>& entries) {
    struct Sums {
        HVXService::PitchProfile upper{}, bass{};
    };
    std::map<std::string, std::array<Sums, 2>> bySource;  // [major, minor]
    for (const SongFeatures& entry : entries) {
        if (entry.song.keyRows.size() != 1) continue;
        const int row = entry.song.keyRows[0];
        const HVXService::KeyEvidence evidence = evidenceOf(entry);
        if (evidence.isEmpty()) continue;
        Sums& sums = bySource[entry.song.source][row >= 12];
        addFromTonic(sums.upper, evidence.upper, row % 12);
        addFromTonic(sums.bass, evidence.bass, row % 12);
    }
    std::array<Sums, 2> model{};
    for (auto& [source, sums] : bySource) {
        for (size_t mode = 0; mode < 2; ++mode) {
            normalise(sums[mode].upper);
            normalise(sums[mode].bass);
            for (size_t i = 0; i < 12; ++i) {
                model[mode].upper[i] += sums[mode].upper[i];
                model[mode].bass[i] += sums[mode].bass[i];
            }
        }
    }
    HVXService::KeyModel fitted;
    fitted.majorUpper = model[0].upper;
    fitted.minorUpper = model[1].upper;
    fitted.majorBass = model[0].bass;
    fitted.minorBass = model[1].bass;
    for (HVXService::PitchProfile* profile :
         {&fitted.majorUpper, &fitted.minorUpper, &fitted.majorBass, &fitted.minorBass}) {
        normalise(*profile);
    }
    return fitted;
}

struct Scores {
    std::map<std::string, std::pair<int, int>> exactBySource;  // exact, songs
    double weighted = 0.0;
    int songs = 0;
    std::map<std::string, int> errors;  // kind of error, count

    double worstExact() const {
        double worst = 1.0;
        for (const auto& [source, counts] : exactBySource) {
            worst = std::min(worst, double(counts.first) / counts.second);
        }
        return worst;
    }
};

std::string errorKind(int found, int expected) {
    const bool foundMinor = found >= 12, expectedMinor = expected >= 12;
    const int step = (found - expected + 24) % 12;
    if (foundMinor == expectedMinor)
        return (step == 7   ? "fifth above"
                : step == 5 ? "fifth below"
                            : "other") +
               std::string(expectedMinor ? " (minor)" : " (major)");
    if (found == HVXRelativeKeyRow(expected))
        return expectedMinor ? "minor as relative major" : "major as relative minor";
    if (step == 0) return expectedMinor ? "minor as parallel major" : "major as parallel minor";
    if (!expectedMinor && step == 4) return "major as minor a third above";
    return "other mode error";
}

Scores scoresOf(const std::vector<SongFeatures>& entries,
                const std::vector<HVXService::KeyEvidence>& evidence,
                const HVXService::KeyModel& model) {
    Scores scores;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HVXKeyCorpusSong& song = entries[i].song;
        const int found = HVXService::decideSongKey({{0.0, 1.0, evidence[i]}}, model).mainKey;
        const double score = HVXKeyCorpusScore(song, found);
        auto& counts = scores.exactBySource[song.source];
        counts.first += score == 1.0;
        ++counts.second;
        scores.weighted += score;
        ++scores.songs;
        if (score < 1.0) ++scores.errors[errorKind(found, song.keyRows[0])];
    }
    return scores;
}

void printProfile(const char* name, const HVXService::PitchProfile& profile) {
    std::printf("    %s {", name);
    for (size_t i = 0; i < 12; ++i) std::printf("%s%.4f", i ? ", " : "", profile[i]);
    std::printf("},\n");
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    HVXUseBenchmarkHome(home.path());
    QCoreApplication application(argc, argv);
    const QDir cacheFolder(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral("key-fit-cache"));
    if (!cacheFolder.mkpath(QStringLiteral("."))) return 1;
    const std::vector<SongFeatures> fit =
        partFeatures(HVXKeyCorpusPart::Fit, cacheFolder.filePath(QStringLiteral("fit.tsv")));
    const std::vector<SongFeatures> choose =
        partFeatures(HVXKeyCorpusPart::Choose, cacheFolder.filePath(QStringLiteral("choose.tsv")));
    if (fit.empty() || choose.empty()) return 1;

    HVXService::KeyModel model = fittedProfiles(fit);
    std::vector<HVXService::KeyEvidence> evidence;
    for (const SongFeatures& entry : choose) evidence.push_back(evidenceOf(entry));
    Scores best;
    double bestWorst = -1.0;
    const HVXService::KeyModel profiles = model;
    for (double mixGain : kMixGains) {
        for (double mixBassSpread : kMixBassSpreads) {
            if (!std::isfinite(mixGain) && mixBassSpread != kMixBassSpreads[0]) continue;
            for (int weight = 0; weight <= 15; ++weight) {
                for (int margin = 0; margin <= 10; ++margin) {
                    HVXService::KeyModel candidate = profiles;
                    candidate.bassWeight = 0.1 * weight;
                    candidate.relativeMargin = 0.01 * margin;
                    candidate.mixGain = mixGain;
                    candidate.mixBassSpread = mixBassSpread;
                    const Scores scores = scoresOf(choose, evidence, candidate);
                    const double worst = scores.worstExact();
                    if (worst > bestWorst ||
                        (worst == bestWorst && scores.weighted > best.weighted)) {
                        bestWorst = worst;
                        best = scores;
                        model = candidate;
                    }
                }
            }
        }
    }
    std::printf("constexpr KeyModel kServiceKeyModel = {\n");
    printProfile("", model.majorUpper);
    printProfile("", model.minorUpper);
    printProfile("", model.majorBass);
    printProfile("", model.minorBass);
    std::printf("    %.1f,\n    %.2f,\n", model.bassWeight, model.relativeMargin);
    if (std::isfinite(model.mixGain)) {
        std::printf("    %.2f,\n", model.mixGain);
    } else {
        std::printf("    std::numeric_limits<double>::infinity(),\n");
    }
    std::printf("    %.2f,\n};\n\nChoose part:\n", model.mixBassSpread);
    for (const auto& [source, counts] : best.exactBySource) {
        std::printf("  %-10s %3d of %3d exact (%5.1f %%)\n", source.c_str(), counts.first,
                    counts.second, 100.0 * counts.first / counts.second);
    }
    std::printf("  weighted %.3f\n", best.weighted / best.songs);
    for (const auto& [kind, count] : best.errors) {
        std::printf("  %3d %s\n", count, kind.c_str());
    }
    return 0;
}
