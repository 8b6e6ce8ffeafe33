#pragma once
// The fit of the service's key model (service/HVXServiceKeyDetector.cpp) on the Fit and Choose
// parts of the key corpus (bench/KeyCorpus.h), shared by bench/key_fit, which makes the model, and
// bench/key_accuracy, which reports its left-out scores.
//
// Every song of the two parts is rendered and analysed as the analysis operation does; the
// request's pitch values and bar key features are kept in a cache folder, fit.tsv and choose.tsv
// (songs missing there are analysed and added). Key profiles come from the Fit part's one-key
// songs, each source weighed alike: either their mean profiles placed on the written tonic, or
// discriminative ones (learned to tell the written key from the others).
//
// Settings are chosen by the source left out: for each source in turn, the profiles are fitted on
// the other sources' Fit songs and every setting of the grid (the bass weight, the relative-key
// margin and the bar phase whose bass tells a key from its relative key, the gain a two-key mix
// needs and the spread of the bass that lets a mix be tried) is scored on all of the left-out
// source's songs. The profile kind and settings whose worst left-out source has the most exact main
// keys are kept, those within a point of it counted alike (choiceByLeftOutSources).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "KeyCorpus.h"
#include "ServiceKeyPipeline.h"
#include "service/HVXServiceKeyDetector.h"
#include "tests/support/HVXAudioFixtures.h"

namespace HVXKeyFit {

inline constexpr int kWorkers = 3;
// The mix gains tried, the first switching two-key mixes off, and the bass spreads tried with each
// of the others.
inline constexpr double kMixGains[] = {
    std::numeric_limits<double>::infinity(), 0.05, 0.1, 0.15, 0.2, 0.3};
inline constexpr double kMixBassSpreads[] = {0.02, 0.03, 0.04, 0.06};
inline constexpr double kBassWeights[] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6};
inline constexpr double kRelativeMargins[] = {0.0, 0.025, 0.05, 0.075, 0.1};
// The gains over the best key a two-key mix needs to give a song a second key, the first switching
// second keys off; the share of one-key songs of any source that may get one.
inline constexpr double kSecondKeyGains[] = {
    std::numeric_limits<double>::infinity(), 0.5, 0.4, 0.3, 0.25, 0.2, 0.15, 0.1};
inline constexpr double kMostSpuriousSecondKeys = 0.05;

struct SongFeatures {
    HVXKeyCorpusSong song;
    std::vector<double> pitch, features;
};

// The whole-file segment's "PitchProbabilities" and "Features" of the request for the song.
inline bool analyse(SongFeatures& entry, const QString& path) {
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

inline QString joined(const std::vector<double>& values) {
    QStringList texts;
    for (double value : values) texts << QString::number(value, 'g', 9);
    return texts.join(u' ');
}

inline std::vector<double> split(const QString& text) {
    std::vector<double> values;
    for (const QString& item : text.split(u' ', Qt::SkipEmptyParts))
        values.push_back(item.toDouble());
    return values;
}

// A song's name in the cache: its name and SoundFont (a tune is rendered with several).
inline QString cacheKey(const HVXKeyCorpusSong& song) {
    return QString::fromStdString(song.name + '\t' + song.soundFontName);
}

// The part's songs with their features: from the cache file, the songs missing there analysed and
// the file written again. The cache holds one line per song, fields split by tabs: name, source,
// style, SoundFont, key rows written, pitch values, features.
inline std::vector<SongFeatures> partFeatures(HVXKeyCorpusPart part, const QString& cachePath) {
    std::vector<SongFeatures> entries;
    for (const HVXKeyCorpusSong& song : HVXKeyCorpus(part)) entries.push_back({song, {}, {}});
    std::map<QString, std::pair<std::vector<double>, std::vector<double>>> cached;
    QFile cache(cachePath);
    if (cache.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream lines(&cache);
        for (QString line; lines.readLineInto(&line);) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() != 7) continue;
            cached[fields[0] + u'\t' + fields[3]] = {split(fields[5]), split(fields[6])};
        }
        cache.close();
    }
    std::vector<size_t> missing;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto found = cached.find(cacheKey(entries[i].song));
        if (found == cached.end()) {
            missing.push_back(i);
        } else {
            std::tie(entries[i].pitch, entries[i].features) = found->second;
        }
    }
    if (missing.empty()) return entries;
    std::fprintf(stderr, "%s lacks %zu songs; analysing them\n", qPrintable(cachePath),
                 missing.size());
    QTemporaryDir folder;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            const QString path = folder.filePath(QStringLiteral("song%1.wav").arg(worker));
            for (size_t i; (i = next++) < missing.size();) {
                if (!analyse(entries[missing[i]], path)) failed = true;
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

inline HVXService::KeyEvidence evidenceOf(const SongFeatures& entry) {
    return HVXService::keyEvidence(entry.pitch, entry.features);
}

inline void addFromTonic(HVXService::PitchProfile& total, const HVXService::PitchProfile& profile,
                         int tonic) {
    for (int i = 0; i < 12; ++i) total[size_t(i)] += profile[size_t((i + tonic) % 12)];
}

inline void normalise(HVXService::PitchProfile& profile) {
    double total = 0.0;
    for (double value : profile) total += value;
    if (total > 0.0) {
        for (double& value : profile) value /= total;
    }
}

// The mean profiles of the one-key songs, each source's mean weighed alike.
inline HVXService::KeyModel meanProfiles(const std::vector<SongFeatures>& entries) {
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

// The profile with mean 0 and standard deviation 1 (all 0 when flat).
inline HVXService::PitchProfile standardised(const HVXService::PitchProfile& profile) {
    double mean = 0.0, variance = 0.0;
    for (double value : profile) mean += value / 12.0;
    for (double value : profile) variance += (value - mean) * (value - mean) / 12.0;
    HVXService::PitchProfile result{};
    if (variance <= 0.0) return result;
    for (size_t i = 0; i < 12; ++i) result[i] = (profile[i] - mean) / std::sqrt(variance);
    return result;
}

// Profiles learned to tell the written key from the 23 others: a linear score over the
// standardised upper and bass profiles seen from each key's tonic, with softmax over the 24 keys,
// trained by gradient descent on the one-key songs, each source weighed alike, with an L2 penalty
// of kPenalty. Every song is in effect seen in all 12 transpositions, as the score of a key reads
// the profiles from its tonic. A correlation with a profile is a dot product with the standardised
// profile, so the learned weights serve as key profiles.
inline HVXService::KeyModel discriminativeProfiles(const std::vector<SongFeatures>& entries) {
    constexpr double kPenalty = 0.001;
    constexpr int kSteps = 1500;
    constexpr double kRate = 0.5;
    struct Example {
        HVXService::PitchProfile upper, bass;
        int key;
        double weight;
    };
    std::vector<Example> examples;
    std::map<std::string, int> songsOfSource;
    for (const SongFeatures& entry : entries) {
        if (entry.song.keyRows.size() != 1 || evidenceOf(entry).isEmpty()) continue;
        ++songsOfSource[entry.song.source];
    }
    for (const SongFeatures& entry : entries) {
        const HVXService::KeyEvidence evidence = evidenceOf(entry);
        if (entry.song.keyRows.size() != 1 || evidence.isEmpty()) continue;
        examples.push_back({standardised(evidence.upper), standardised(evidence.bass),
                            entry.song.keyRows[0],
                            1.0 / (songsOfSource.size() * songsOfSource[entry.song.source])});
    }
    // weights[mode][view][i]: view 0 upper, 1 bass; i semitones above the tonic.
    double weights[2][2][12] = {};
    double bias[2] = {};
    for (int step = 0; step < kSteps; ++step) {
        double gradient[2][2][12] = {};
        double biasGradient[2] = {};
        for (const Example& example : examples) {
            std::array<double, 24> scores{};
            for (int key = 0; key < 24; ++key) {
                const int mode = key >= 12, tonic = key % 12;
                double score = bias[mode];
                for (int i = 0; i < 12; ++i) {
                    score += weights[mode][0][i] * example.upper[size_t((i + tonic) % 12)] +
                             weights[mode][1][i] * example.bass[size_t((i + tonic) % 12)];
                }
                scores[size_t(key)] = score;
            }
            const double top = *std::max_element(scores.begin(), scores.end());
            double total = 0.0;
            for (double& score : scores) total += (score = std::exp(score - top));
            for (int key = 0; key < 24; ++key) {
                const double error =
                    example.weight * (scores[size_t(key)] / total - (key == example.key));
                const int mode = key >= 12, tonic = key % 12;
                biasGradient[mode] += error;
                for (int i = 0; i < 12; ++i) {
                    gradient[mode][0][i] += error * example.upper[size_t((i + tonic) % 12)];
                    gradient[mode][1][i] += error * example.bass[size_t((i + tonic) % 12)];
                }
            }
        }
        for (int mode = 0; mode < 2; ++mode) {
            bias[mode] -= kRate * biasGradient[mode];
            for (int view = 0; view < 2; ++view) {
                for (int i = 0; i < 12; ++i) {
                    weights[mode][view][i] -=
                        kRate * (gradient[mode][view][i] + kPenalty * weights[mode][view][i]);
                }
            }
        }
    }
    // Stored as profiles summing to 1 like the mean profiles; correlation ignores the shift.
    const auto profile = [&](int mode, int view) {
        HVXService::PitchProfile result;
        const double lowest = *std::min_element(weights[mode][view], weights[mode][view] + 12);
        for (size_t i = 0; i < 12; ++i) result[i] = weights[mode][view][i] - lowest;
        normalise(result);
        return result;
    };
    HVXService::KeyModel fitted;
    fitted.majorUpper = profile(0, 0);
    fitted.minorUpper = profile(1, 0);
    fitted.majorBass = profile(0, 1);
    fitted.minorBass = profile(1, 1);
    return fitted;
}

struct Scores {
    std::map<std::string, std::pair<int, int>> exactBySource;  // exact, songs
    double weighted = 0.0;
    int songs = 0;
    std::map<std::string, int> errors;                            // kind of error, count
    std::map<std::string, std::pair<int, int>> spuriousBySource;  // second keys, one-key songs
    int twoKeySongs = 0;
    int bothKeys = 0;         // two-key songs answered with their first two keys
    int secondKeysGiven = 0;  // on any song

    // Second keys answered, each counted 1 when it gives a two-key song both keys and -1 otherwise.
    int secondKeyWorth() const { return bothKeys - (secondKeysGiven - bothKeys); }

    bool fewSpuriousSecondKeys() const {
        for (const auto& [source, counts] : spuriousBySource) {
            if (counts.first > kMostSpuriousSecondKeys * counts.second) return false;
        }
        return true;
    }

    // The mean over sources of their shares of exact main keys.
    double meanExact() const {
        double total = 0.0;
        for (const auto& [source, counts] : exactBySource) {
            total += double(counts.first) / counts.second;
        }
        return exactBySource.empty() ? 0.0 : total / exactBySource.size();
    }

    double worstExact() const {
        double worst = 1.0;
        for (const auto& [source, counts] : exactBySource) {
            worst = std::min(worst, double(counts.first) / counts.second);
        }
        return worst;
    }
};

inline std::string errorKind(int found, int expected) {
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

inline Scores scoresOf(const std::vector<SongFeatures>& entries,
                       const std::vector<HVXService::KeyEvidence>& evidence,
                       const HVXService::KeyModel& model) {
    Scores scores;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HVXKeyCorpusSong& song = entries[i].song;
        const HVXService::KeyDecision decision =
            HVXService::decideSongKey({{0.0, 1.0, evidence[i]}}, model);
        const int found = decision.mainKey;
        const double score = HVXKeyCorpusScore(song, found);
        scores.secondKeysGiven += decision.secondKey >= 0;
        if (song.keyRows.size() == 1) {
            auto& spurious = scores.spuriousBySource[song.source];
            spurious.first += decision.secondKey >= 0;
            ++spurious.second;
        } else {
            ++scores.twoKeySongs;
            scores.bothKeys +=
                decision.secondKey >= 0 && std::minmax(decision.mainKey, decision.secondKey) ==
                                               std::minmax(song.keyRows[0], song.keyRows[1]);
        }
        auto& counts = scores.exactBySource[song.source];
        counts.first += score == 1.0;
        ++counts.second;
        scores.weighted += score;
        ++scores.songs;
        if (score < 1.0) ++scores.errors[errorKind(found, song.keyRows[0])];
    }
    return scores;
}

enum class ProfileKind { Mean, Discriminative };

inline const char* nameOf(ProfileKind kind) {
    return kind == ProfileKind::Mean ? "mean profiles" : "discriminative profiles";
}

inline HVXService::KeyModel profilesOf(ProfileKind kind, const std::vector<SongFeatures>& fit) {
    return kind == ProfileKind::Mean ? meanProfiles(fit) : discriminativeProfiles(fit);
}

inline std::vector<HVXService::KeyEvidence> evidenceOf(const std::vector<SongFeatures>& entries) {
    std::vector<HVXService::KeyEvidence> evidence;
    for (const SongFeatures& entry : entries) evidence.push_back(evidenceOf(entry));
    return evidence;
}

// The model's profiles with the settings' other values.
inline HVXService::KeyModel withSettings(const HVXService::KeyModel& profiles,
                                         const HVXService::KeyModel& settings) {
    HVXService::KeyModel model = settings;
    model.majorUpper = profiles.majorUpper;
    model.minorUpper = profiles.minorUpper;
    model.majorBass = profiles.majorBass;
    model.minorBass = profiles.minorBass;
    return model;
}

// The settings of the grid, second keys off; profiles empty.
inline std::vector<HVXService::KeyModel> settingsGrid() {
    std::vector<HVXService::KeyModel> grid;
    for (double mixGain : kMixGains) {
        for (double mixBassSpread : kMixBassSpreads) {
            if (!std::isfinite(mixGain) && mixBassSpread != kMixBassSpreads[0]) continue;
            for (double bassWeight : kBassWeights) {
                for (double relativeMargin : kRelativeMargins) {
                    for (int tonicPhase = -1; tonicPhase < HVXService::kBarPhases; ++tonicPhase) {
                        if (relativeMargin == 0.0 && tonicPhase >= 0) continue;
                        HVXService::KeyModel settings;
                        settings.bassWeight = bassWeight;
                        settings.relativeMargin = relativeMargin;
                        settings.tonicPhase = tonicPhase;
                        settings.mixGain = mixGain;
                        settings.mixBassSpread = mixBassSpread;
                        settings.secondKeyGain = std::numeric_limits<double>::infinity();
                        grid.push_back(settings);
                    }
                }
            }
        }
    }
    return grid;
}

inline std::vector<SongFeatures> ofSource(const std::vector<SongFeatures>& entries,
                                          const std::string& source, bool wanted) {
    std::vector<SongFeatures> result;
    for (const SongFeatures& entry : entries) {
        if ((entry.song.source == source) == wanted) result.push_back(entry);
    }
    return result;
}

// The songs of each source left out (its Fit and Choose songs) and the profiles of the kind fitted
// on the other sources' Fit songs.
struct LeftOutSource {
    std::string source;
    std::vector<SongFeatures> songs;
    std::vector<HVXService::KeyEvidence> evidence;
    HVXService::KeyModel profiles;
};

inline std::vector<LeftOutSource> leftOutSources(ProfileKind kind,
                                                 const std::vector<SongFeatures>& fit,
                                                 const std::vector<SongFeatures>& choose) {
    std::set<std::string> sources;
    for (const SongFeatures& entry : fit) sources.insert(entry.song.source);
    std::vector<LeftOutSource> result;
    for (const std::string& source : sources) {
        LeftOutSource leftOut{source, ofSource(fit, source, true), {}, {}};
        for (SongFeatures& entry : ofSource(choose, source, true)) leftOut.songs.push_back(entry);
        leftOut.evidence = evidenceOf(leftOut.songs);
        leftOut.profiles = profilesOf(kind, ofSource(fit, source, false));
        result.push_back(std::move(leftOut));
    }
    return result;
}

// Each left-out source's songs scored on the settings with the profiles fitted without it, the
// scores of all sources together.
inline Scores leftOutScores(const std::vector<LeftOutSource>& sources,
                            const HVXService::KeyModel& settings) {
    Scores total;
    for (const LeftOutSource& leftOut : sources) {
        const Scores scores =
            scoresOf(leftOut.songs, leftOut.evidence, withSettings(leftOut.profiles, settings));
        for (const auto& [source, counts] : scores.exactBySource) {
            total.exactBySource[source] = counts;
        }
        for (const auto& [source, counts] : scores.spuriousBySource) {
            total.spuriousBySource[source] = counts;
        }
        for (const auto& [kind, count] : scores.errors) total.errors[kind] += count;
        total.weighted += scores.weighted;
        total.songs += scores.songs;
        total.twoKeySongs += scores.twoKeySongs;
        total.bothKeys += scores.bothKeys;
        total.secondKeysGiven += scores.secondKeysGiven;
    }
    return total;
}

struct Choice {
    ProfileKind kind = ProfileKind::Mean;
    HVXService::KeyModel settings;
    Scores leftOut;  // every source scored when left out
};

// Worst left-out scores this close to the best are not told apart: a few songs of one source.
inline constexpr double kWorstExactTolerance = 0.01;

// The profile kind and grid settings whose worst left-out source scores best, within
// kWorstExactTolerance; among those, the one whose sources score best on average (the earlier,
// simpler, settings on a tie). Then the gain a mix needs to give a song a second key: the one whose
// second keys are worth most (Scores::secondKeyWorth) while one-key songs of no source get a
// second key more often than kMostSpuriousSecondKeys, all scored left out.
inline Choice choiceByLeftOutSources(const std::vector<SongFeatures>& fit,
                                     const std::vector<SongFeatures>& choose) {
    const std::vector<HVXService::KeyModel> grid = settingsGrid();
    std::vector<Choice> candidates;
    for (ProfileKind kind : {ProfileKind::Mean, ProfileKind::Discriminative}) {
        const std::vector<LeftOutSource> sources = leftOutSources(kind, fit, choose);
        std::vector<Scores> scores(grid.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (int worker = 0; worker < kWorkers; ++worker) {
            workers.emplace_back([&] {
                for (size_t i; (i = next++) < grid.size();) {
                    scores[i] = leftOutScores(sources, grid[i]);
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        for (size_t i = 0; i < grid.size(); ++i) candidates.push_back({kind, grid[i], scores[i]});
    }
    double bestWorst = 0.0;
    for (const Choice& candidate : candidates) {
        bestWorst = std::max(bestWorst, candidate.leftOut.worstExact());
    }
    Choice best = candidates.front();
    double bestMean = -1.0;
    for (const Choice& candidate : candidates) {
        const double mean = candidate.leftOut.meanExact();
        if (candidate.leftOut.worstExact() >= bestWorst - kWorstExactTolerance && mean > bestMean) {
            best = candidate;
            bestMean = mean;
        }
    }
    const std::vector<LeftOutSource> sources = leftOutSources(best.kind, fit, choose);
    for (double gain : kSecondKeyGains) {
        HVXService::KeyModel settings = best.settings;
        settings.secondKeyGain = gain;
        const Scores scores = leftOutScores(sources, settings);
        if (scores.fewSpuriousSecondKeys() &&
            scores.secondKeyWorth() > best.leftOut.secondKeyWorth()) {
            best.settings = settings;
            best.leftOut = scores;
        }
    }
    return best;
}

inline void printScores(const Scores& scores) {
    for (const auto& [source, counts] : scores.exactBySource) {
        std::printf("  %-10s %3d of %3d exact (%5.1f %%)\n", source.c_str(), counts.first,
                    counts.second, 100.0 * counts.first / counts.second);
    }
    std::printf("  worst %.1f %%, weighted %.3f\n", 100.0 * scores.worstExact(),
                scores.weighted / scores.songs);
    for (const auto& [kind, count] : scores.errors) std::printf("  %3d %s\n", count, kind.c_str());
    for (const auto& [source, counts] : scores.spuriousBySource) {
        std::printf("  %-10s second key on %d of %d one-key songs\n", source.c_str(), counts.first,
                    counts.second);
    }
    std::printf("  both keys on %d of %d two-key songs; %d second keys answered in all\n",
                scores.bothKeys, scores.twoKeySongs, scores.secondKeysGiven);
}

}  // namespace HVXKeyFit
