#pragma once
// The fit of the service's key model (service/HVXServiceKeyDetector.cpp) on the Fit and Choose
// parts of the key corpus (bench/KeyCorpus.h), shared by bench/key_fit, which makes the model, and
// bench/key_accuracy, which reports its left-out scores.
//
// Every song of the two parts is rendered and analysed as the analysis operation does; the
// request's stretches (times, pitch values and bar key features) are kept in a cache folder,
// fit-stretches.tsv and choose-stretches.tsv (songs missing there are analysed and added). Key
// profiles come from the Fit part's one-key songs, each source weighed alike: either their mean
// profiles placed on the written tonic, or discriminative ones (learned to tell the written key
// from the others).
//
// Settings are chosen by the source left out: for each source in turn, the profiles are fitted on
// the other sources' Fit songs and every setting of the grid (the bass weight, the relative-key
// margin and the bar phase whose bass tells a key from its relative key, the gain a two-key mix
// needs and the spread of the bass that lets a mix be tried) is scored on all of the left-out
// source's songs. The profile kind and settings whose worst left-out source has the most exact main
// keys are kept, those within a point of it counted alike (choiceByLeftOutSources). Then the run
// rule of the second key (the share of the song, the gain, and the gain and the parts' share of a
// split into two other keys) is chosen the same way: of the rules giving no left-out source's
// one-key songs more than kMostSpuriousSecondKeys second keys and leaving the worst left-out
// source at least the exact main keys of the main key alone, the one giving most two-key songs of
// all sources both their keys.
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
#include <mutex>
#include <optional>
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
// The run rules tried for the second key, from the most to the least demanding: the share of the
// song the run holds, its gain, the gain a split of the song into two keys other than its sum's
// needs (the first switching splits off) and the share each part of a split holds.
inline constexpr double kSecondKeyShares[] = {0.4, 0.35, 0.3, 0.25, 0.2, 0.15, 0.1};
inline constexpr double kSecondKeyGains[] = {0.3,  0.25, 0.2,  0.15, 0.12, 0.1,  0.08,
                                             0.06, 0.05, 0.04, 0.03, 0.02, 0.01, 0.0};
inline constexpr double kSplitKeyGains[] = {
    std::numeric_limits<double>::infinity(), 1.0, 0.7, 0.5, 0.3, 0.2, 0.15, 0.1, 0.05};
inline constexpr double kSplitKeyShares[] = {0.45, 0.4, 0.35, 0.3, 0.25};
// The share of one-key songs of any source that may get a second key.
inline constexpr double kMostSpuriousSecondKeys = 0.05;

// One segment of the request: a stretch of the song.
struct Stretch {
    double startTime = 0.0, endTime = 0.0;
    std::vector<double> pitch, features;
};

struct SongFeatures {
    HVXKeyCorpusSong song;
    std::vector<Stretch> stretches;
};

inline std::vector<double> numbersOf(const QJsonValue& array) {
    std::vector<double> values;
    for (const QJsonValue value : array.toArray()) values.push_back(value.toDouble());
    return values;
}

// The request's segments for the song, as the program sends them.
inline bool analyse(SongFeatures& entry, const QString& path) {
    const std::vector<float> samples = HVXRenderKeyCorpusSong(entry.song);
    if (samples.empty()) return false;
    HVXWriteAudioFixture(path.toStdString(), samples, HVXSongSampleRate, 2,
                         HVXFixtureFormat::Wav16);
    const QByteArray request = HVXServiceRequestForFile(path.toStdString());
    if (request.isEmpty()) return false;
    const QJsonArray segments =
        QJsonDocument::fromJson(request).object().value(QStringLiteral("Segments")).toArray();
    for (const QJsonValue value : segments) {
        const QJsonObject segment = value.toObject();
        entry.stretches.push_back({segment.value(QStringLiteral("StartTime")).toDouble(),
                                   segment.value(QStringLiteral("EndTime")).toDouble(),
                                   numbersOf(segment.value(QStringLiteral("PitchProbabilities"))),
                                   numbersOf(segment.value(QStringLiteral("Features")))});
    }
    return !entry.stretches.empty();
}

inline QString joined(const std::vector<double>& values) {
    QStringList texts;
    for (double value : values) texts << QString::number(value, 'g', 17);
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

// A stretch in the cache: start and end, pitch values, features, split by semicolons.
inline QString stretchField(const Stretch& stretch) {
    return joined({stretch.startTime, stretch.endTime}) + u';' + joined(stretch.pitch) + u';' +
           joined(stretch.features);
}

inline std::optional<Stretch> stretchOfField(const QString& field) {
    const QStringList parts = field.split(u';');
    if (parts.size() != 3) return std::nullopt;
    const std::vector<double> times = split(parts[0]);
    if (times.size() != 2) return std::nullopt;
    return Stretch{times[0], times[1], split(parts[1]), split(parts[2])};
}

inline QString cacheLine(const SongFeatures& entry) {
    const HVXKeyCorpusSong& song = entry.song;
    QStringList fields = {QString::fromStdString(song.name), QString::fromStdString(song.source),
                          QString::fromStdString(song.style),
                          QString::fromStdString(song.soundFontName)};
    QStringList keys;
    for (int row : song.keyRows) keys << QString::number(row);
    fields << keys.join(u',');
    for (const Stretch& stretch : entry.stretches) fields << stretchField(stretch);
    return fields.join(u'\t') + u'\n';
}

// The part's songs with their stretches: from the cache file, the songs missing there analysed and
// added to it as each is done (or, with HVX_KEY_FIT_CACHED_ONLY=1, left out: a run short of time
// scores the songs analysed so far); none when a song cannot be analysed. The cache holds one line
// per song, fields split by tabs: name, source, style, SoundFont, key rows written, then one field
// per stretch.
inline std::optional<std::vector<SongFeatures>> partFeatures(HVXKeyCorpusPart part,
                                                             const QString& cachePath) {
    std::vector<SongFeatures> entries;
    for (const HVXKeyCorpusSong& song : HVXKeyCorpus(part)) entries.push_back({song, {}});
    std::map<QString, std::vector<Stretch>> cached;
    QFile cache(cachePath);
    if (cache.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream lines(&cache);
        for (QString line; lines.readLineInto(&line);) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() < 6) continue;
            std::vector<Stretch> stretches;
            for (qsizetype i = 5; i < fields.size(); ++i) {
                const std::optional<Stretch> stretch = stretchOfField(fields[i]);
                if (!stretch) break;
                stretches.push_back(*stretch);
            }
            if (stretches.size() == size_t(fields.size() - 5)) {
                cached[fields[0] + u'\t' + fields[3]] = std::move(stretches);
            }
        }
        cache.close();
    }
    std::vector<size_t> missing;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto found = cached.find(cacheKey(entries[i].song));
        if (found == cached.end()) {
            missing.push_back(i);
        } else {
            entries[i].stretches = found->second;
        }
    }
    if (missing.empty()) return entries;
    if (qEnvironmentVariableIntValue("HVX_KEY_FIT_CACHED_ONLY") == 1) {
        std::fprintf(stderr, "%s lacks %zu songs; left out\n", qPrintable(cachePath),
                     missing.size());
        std::vector<SongFeatures> cachedEntries;
        for (SongFeatures& entry : entries) {
            if (!entry.stretches.empty()) cachedEntries.push_back(std::move(entry));
        }
        return cachedEntries;
    }
    std::fprintf(stderr, "%s lacks %zu songs; analysing them\n", qPrintable(cachePath),
                 missing.size());
    if (!cache.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Append)) {
        return std::nullopt;
    }
    std::mutex cacheLock;
    QTemporaryDir folder;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            const QString path = folder.filePath(QStringLiteral("song%1.wav").arg(worker));
            for (size_t i; (i = next++) < missing.size();) {
                SongFeatures& entry = entries[missing[i]];
                if (!analyse(entry, path)) {
                    failed = true;
                    continue;
                }
                const std::lock_guard lock(cacheLock);
                cache.write(cacheLine(entry).toUtf8());
                cache.flush();
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    if (failed) {
        std::fprintf(stderr, "a song could not be rendered or analysed\n");
        return std::nullopt;
    }
    return entries;
}

// The song's evidence as the service makes it: of all its stretches' values added together, and
// of each stretch.
struct SongEvidence {
    HVXService::KeyEvidence whole;
    std::vector<HVXService::TimedKeyEvidence> stretches;
};

inline SongEvidence songEvidenceOf(const SongFeatures& entry) {
    SongEvidence evidence;
    std::vector<double> pitch, features;
    for (const Stretch& stretch : entry.stretches) {
        HVXService::addKeyValues(pitch, stretch.pitch);
        HVXService::addKeyValues(features, stretch.features);
        evidence.stretches.push_back({stretch.startTime, stretch.endTime,
                                      HVXService::keyEvidence(stretch.pitch, stretch.features)});
    }
    evidence.whole = HVXService::keyEvidence(pitch, features);
    return evidence;
}

inline HVXService::KeyEvidence evidenceOf(const SongFeatures& entry) {
    return songEvidenceOf(entry).whole;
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
    std::map<std::string, std::pair<int, int>> bothBySource;      // both keys, two-key songs

    bool fewSpuriousSecondKeys() const {
        for (const auto& [source, counts] : spuriousBySource) {
            if (counts.first > kMostSpuriousSecondKeys * counts.second) return false;
        }
        return true;
    }

    // The mean over sources of their shares of exact main keys.
    double meanExact() const { return meanShare(exactBySource); }
    double worstExact() const { return worstShare(exactBySource); }
    // The same over the sources holding two-key songs, of those answered with both keys.
    double meanBothKeys() const { return meanShare(bothBySource); }
    // The share of all two-key songs answered with both keys.
    double bothKeys() const {
        int both = 0, songs = 0;
        for (const auto& [source, counts] : bothBySource) {
            both += counts.first;
            songs += counts.second;
        }
        return songs == 0 ? 0.0 : double(both) / songs;
    }

    int spuriousSecondKeys() const {
        int total = 0;
        for (const auto& [source, counts] : spuriousBySource) total += counts.first;
        return total;
    }

    void add(const Scores& other) {
        addCounts(exactBySource, other.exactBySource);
        addCounts(spuriousBySource, other.spuriousBySource);
        addCounts(bothBySource, other.bothBySource);
        for (const auto& [kind, count] : other.errors) errors[kind] += count;
        weighted += other.weighted;
        songs += other.songs;
    }

private:
    static void addCounts(std::map<std::string, std::pair<int, int>>& total,
                          const std::map<std::string, std::pair<int, int>>& counts) {
        for (const auto& [source, pair] : counts) {
            total[source].first += pair.first;
            total[source].second += pair.second;
        }
    }

    static double meanShare(const std::map<std::string, std::pair<int, int>>& shares) {
        double total = 0.0;
        int sources = 0;
        for (const auto& [source, counts] : shares) {
            if (counts.second == 0) continue;
            total += double(counts.first) / counts.second;
            ++sources;
        }
        return sources == 0 ? 0.0 : total / sources;
    }

    static double worstShare(const std::map<std::string, std::pair<int, int>>& shares) {
        double worst = 1.0;
        for (const auto& [source, counts] : shares) {
            if (counts.second > 0) worst = std::min(worst, double(counts.first) / counts.second);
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

// Adds one song's answer to the scores.
inline void score(Scores& scores, const HVXKeyCorpusSong& song, int mainKey, int secondKey) {
    const double value = HVXKeyCorpusScore(song, mainKey);
    if (song.keyRows.size() == 1) {
        auto& spurious = scores.spuriousBySource[song.source];
        spurious.first += secondKey >= 0;
        ++spurious.second;
    } else {
        auto& both = scores.bothBySource[song.source];
        both.first += secondKey >= 0 && std::minmax(mainKey, secondKey) ==
                                            std::minmax(song.keyRows[0], song.keyRows[1]);
        ++both.second;
    }
    auto& counts = scores.exactBySource[song.source];
    counts.first += value == 1.0;
    ++counts.second;
    scores.weighted += value;
    ++scores.songs;
    if (value < 1.0) ++scores.errors[errorKind(mainKey, song.keyRows[0])];
}

// The songs' main keys alone, as the service decides them from all of a song's features.
inline Scores mainKeyScoresOf(const std::vector<SongFeatures>& entries,
                              const std::vector<SongEvidence>& evidence,
                              const HVXService::KeyModel& model) {
    Scores scores;
    for (size_t i = 0; i < entries.size(); ++i) {
        score(scores, entries[i].song, HVXService::decideKey(evidence[i].whole, model).mainKey, -1);
    }
    return scores;
}

// The songs' keys as the service answers them.
inline Scores scoresOf(const std::vector<SongFeatures>& entries,
                       const std::vector<SongEvidence>& evidence,
                       const HVXService::KeyModel& model) {
    Scores scores;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HVXService::KeyDecision decision =
            HVXService::decideSongKey(evidence[i].whole, evidence[i].stretches, model).song;
        score(scores, entries[i].song, decision.mainKey, decision.secondKey);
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

inline std::vector<SongEvidence> evidenceOf(const std::vector<SongFeatures>& entries) {
    std::vector<SongEvidence> evidence;
    for (const SongFeatures& entry : entries) evidence.push_back(songEvidenceOf(entry));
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

// The main-key settings of the grid; profiles empty, second keys off.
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
                        settings.secondKeyShare = std::numeric_limits<double>::infinity();
                        settings.secondKeyGain = std::numeric_limits<double>::infinity();
                        settings.splitKeyGain = std::numeric_limits<double>::infinity();
                        settings.splitKeyShare = std::numeric_limits<double>::infinity();
                        grid.push_back(settings);
                    }
                }
            }
        }
    }
    return grid;
}

// The run rules of the grid on the settings' main-key values.
inline std::vector<HVXService::KeyModel> runRuleGrid(const HVXService::KeyModel& settings) {
    std::vector<HVXService::KeyModel> grid;
    for (double share : kSecondKeyShares) {
        for (double gain : kSecondKeyGains) {
            for (double splitGain : kSplitKeyGains) {
                for (double splitShare : kSplitKeyShares) {
                    if (!std::isfinite(splitGain) && splitShare != kSplitKeyShares[0]) continue;
                    HVXService::KeyModel rule = settings;
                    rule.secondKeyShare = share;
                    rule.secondKeyGain = gain;
                    rule.splitKeyGain = splitGain;
                    rule.splitKeyShare = splitShare;
                    grid.push_back(rule);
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
    std::vector<SongEvidence> evidence;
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
// scores of all sources together: the service's answers, or the main keys alone.
inline Scores leftOutScores(const std::vector<LeftOutSource>& sources,
                            const HVXService::KeyModel& settings, bool mainKeysOnly = false) {
    Scores total;
    for (const LeftOutSource& leftOut : sources) {
        const HVXService::KeyModel model = withSettings(leftOut.profiles, settings);
        total.add(mainKeysOnly ? mainKeyScoresOf(leftOut.songs, leftOut.evidence, model)
                               : scoresOf(leftOut.songs, leftOut.evidence, model));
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

// A song's keys on the main-key settings, all the run rules need: the key of its sum and the runs
// of its stretches in other keys, as decideSongKey makes them.
struct SongRuns {
    int mainKey = 0;
    std::vector<HVXService::KeyRun> runs;
};

inline SongRuns songRunsOf(const SongEvidence& evidence, const HVXService::KeyModel& model) {
    SongRuns keys;
    const HVXService::KeyDecision main = HVXService::decideKey(evidence.whole, model);
    keys.mainKey = main.mainKey;
    if (!evidence.whole.isEmpty() && !main.singleNote) {
        keys.runs = HVXService::otherKeyRuns(main.mainKey, evidence.stretches, model);
    }
    return keys;
}

// The run rule giving most two-key songs of the left-out sources both keys while no source's
// one-key songs get more than kMostSpuriousSecondKeys second keys and the worst source keeps at
// least the share of exact main keys the main key alone gives it (a rule moves main keys when it
// splits a song); ties go to the better mean over sources of both keys, then to the better worst
// source's exact main keys, then to their mean, then to fewer second keys on one-key songs, then to
// the more demanding rule.
inline Choice runRuleChoice(const Choice& mainKeyChoice,
                            const std::vector<LeftOutSource>& sources) {
    std::vector<std::vector<SongRuns>> keys;
    for (const LeftOutSource& leftOut : sources) {
        const HVXService::KeyModel model = withSettings(leftOut.profiles, mainKeyChoice.settings);
        keys.emplace_back();
        for (const SongEvidence& evidence : leftOut.evidence) {
            keys.back().push_back(songRunsOf(evidence, model));
        }
    }
    Choice best = mainKeyChoice;
    bool found = false;
    for (const HVXService::KeyModel& rule : runRuleGrid(mainKeyChoice.settings)) {
        Scores scores;
        for (size_t s = 0; s < sources.size(); ++s) {
            for (size_t i = 0; i < sources[s].songs.size(); ++i) {
                const SongRuns& song = keys[s][i];
                const HVXService::SongKeys answer =
                    HVXService::songKeys(song.mainKey, song.runs, rule);
                score(scores, sources[s].songs[i].song, answer.mainKey, answer.secondKey);
            }
        }
        if (!scores.fewSpuriousSecondKeys() ||
            scores.worstExact() < mainKeyChoice.leftOut.worstExact()) {
            continue;
        }
        const auto rank = [](const Scores& s) {
            return std::tuple(s.bothKeys(), s.meanBothKeys(), s.worstExact(), s.meanExact(),
                              -s.spuriousSecondKeys());
        };
        if (!found || rank(scores) > rank(best.leftOut)) {
            best.settings = rule;
            best.leftOut = scores;
            found = true;
        }
    }
    if (!found) best.leftOut = leftOutScores(sources, best.settings);
    return best;
}

// The profile kind and grid settings whose worst left-out source scores best, within
// kWorstExactTolerance; among those, the one whose sources score best on average (the earlier,
// simpler, settings on a tie). Then the run rule of the second key (runRuleChoice), all scored
// left out.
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
                    scores[i] = leftOutScores(sources, grid[i], true);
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
    return runRuleChoice(best, leftOutSources(best.kind, fit, choose));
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
        std::printf("  %-10s second key on %d of %d one-key songs (%.1f %%)\n", source.c_str(),
                    counts.first, counts.second, 100.0 * counts.first / counts.second);
    }
    for (const auto& [source, counts] : scores.bothBySource) {
        std::printf("  %-10s both keys on %d of %d two-key songs (%.1f %%)\n", source.c_str(),
                    counts.first, counts.second, 100.0 * counts.first / counts.second);
    }
}

}  // namespace HVXKeyFit
