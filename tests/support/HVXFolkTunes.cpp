/*
 * Reads a collection of ABC tunes once, keeps it for the rest of the run, and turns single tunes
 * into audio. Rendering passes through three stages: a copy of the tune with MIDI directives is
 * written to a temporary folder, abc2midi converts it, and FluidSynth plays the result into float
 * samples. A stage that fails ends the rendering with an empty vector. The same field parser
 * serves reading and rendering.
 */
#include "HVXFolkTunes.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cctype>

#include "HVXSynthesiser.h"

namespace {

constexpr int kProcessTimeoutMilliseconds = 60000;

// Carriage returns count as blanks because readTunes splits at line feeds only, which leaves one
// at the end of each line of a CRLF file.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of a header field line such as "K: G", or nothing for other lines.
std::optional<std::string> fieldValue(const std::string& line, char field) {
    // A bare "K:" passes and gives an empty value, which HVXAbcKey refuses.
    if (line.size() < 2 || line[0] != field || line[1] != ':') return std::nullopt;
    return trimmed(line.substr(2));
}

std::vector<HVXFolkTune> readTunes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<HVXFolkTune> tunes;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const std::string line = rawLine.toStdString();
        if (fieldValue(line, 'X')) {
            tunes.emplace_back();
            tunes.back().number = int(tunes.size()) - 1;
        }
        // Lines ahead of the first X: field belong to no tune and are dropped.
        if (tunes.empty()) continue;
        HVXFolkTune& tune = tunes.back();
        tune.text += line + "\n";
        if (const auto title = fieldValue(line, 'T'); title && tune.title.empty()) {
            tune.title = *title;
        } else if (const auto meter = fieldValue(line, 'M'); meter && tune.meter.empty()) {
            tune.meter = *meter;
        } else if (const auto value = fieldValue(line, 'K')) {
            const std::optional<HVXSongKey> key = HVXAbcKey(*value);
            // Only the key just before is compared, so G, G, D, G is kept as G, D, G.
            if (key && (tune.keys.empty() || tune.keys.back().keyRow() != key->keyRow())) {
                tune.keys.push_back(*key);
            }
        }
    }
    for (HVXFolkTune& tune : tunes) {
        if (tune.meter.empty()) tune.meter = "4/4";
    }
    return tunes;
}

}  // namespace

const std::vector<HVXFolkTune>& HVXFolkTunes() {
    static const std::vector<HVXFolkTune> tunes = readTunes(QStringLiteral(HVX_FOLK_TUNES_FILE));
    return tunes;
}

std::optional<HVXSongKey> HVXAbcKey(const std::string& value) {
    static constexpr int kNaturalTonics[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    if (value.empty()) return std::nullopt;
    const char letter = char(std::toupper(static_cast<unsigned char>(value[0])));
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int tonic = kNaturalTonics[letter - 'A'];
    size_t next = 1;
    if (next < value.size() && (value[next] == '#' || value[next] == 'b')) {
        // A flat adds 11 rather than taking 1 away, so the sum stays at or above zero for the
        // remainder below: Bb is 11 + 11 = 22, which gives 10.
        tonic += value[next] == '#' ? 1 : 11;
        ++next;
    }
    std::string mode;
    for (; next < value.size() && std::isalpha(static_cast<unsigned char>(value[next])); ++next) {
        mode += char(std::tolower(static_cast<unsigned char>(value[next])));
    }
    HVXSongKey key{tonic % 12, HVXScale::Major};
    if (mode == "m" || mode == "min") {
        key.scale = HVXScale::NaturalMinor;
    } else if (!mode.empty() && mode != "maj") {
        // Other modes are refused rather than taken for major: "Ador" has the mode "dor" and gives
        // nothing.
        return std::nullopt;
    }
    return key;
}

std::string HVXFolkTuneStyle(const HVXFolkTune& tune) {
    if (tune.meter == "6/8" || tune.meter == "9/8") return "jig";
    if (tune.meter == "3/4" || tune.meter == "3/2" || tune.meter == "6/4") return "waltz";
    return "reel";
}

HVXSongKey HVXTransposedKey(const HVXSongKey& key, int semitones) {
    // The remainder of a negative sum is negative in C++, hence the second step: tonic 2 moved by
    // -5 gives -3, then 9.
    return {((key.tonic + semitones) % 12 + 12) % 12, key.scale};
}

std::vector<float> HVXRenderFolkTune(const HVXFolkTune& tune, const HVXTuneRendering& rendering) {
    QTemporaryDir folder;
    if (!folder.isValid()) return {};
    // The directives follow the first K: field, where the tune's body begins.
    std::string text;
    bool placed = false;
    size_t start = 0;
    while (start < tune.text.size()) {
        // A last line without a line feed gives npos; substr then stops at the end of the text,
        // and start is set to the text's size, which ends the loop.
        const size_t end = tune.text.find('\n', start);
        const std::string line = tune.text.substr(start, end - start);
        start = end == std::string::npos ? tune.text.size() : end + 1;
        text += line + "\n";
        if (!placed && fieldValue(line, 'K')) {
            text += "%%MIDI program " + std::to_string(rendering.melodyProgram) + "\n";
            text += "%%MIDI chordprog " + std::to_string(rendering.chordProgram) + "\n";
            text += "%%MIDI bassprog " + std::to_string(rendering.bassProgram) + "\n";
            text += "%%MIDI transpose " + std::to_string(rendering.transpose) + "\n";
            placed = true;
        }
    }
    const QString abcPath = folder.filePath(QStringLiteral("tune.abc"));
    const QString midiPath = folder.filePath(QStringLiteral("tune.mid"));
    QFile abc(abcPath);
    if (!abc.open(QIODevice::WriteOnly) || abc.write(text.data(), qint64(text.size())) < 0) {
        return {};
    }
    // Closing flushes the text, which abc2midi needs complete on disk.
    abc.close();
    QProcess converter;
    converter.start(QStringLiteral("abc2midi"),
                    {abcPath, QStringLiteral("-o"), midiPath, QStringLiteral("-silent")});
    if (!converter.waitForFinished(kProcessTimeoutMilliseconds) ||
        converter.exitStatus() != QProcess::NormalExit || !QFile::exists(midiPath)) {
        return {};
    }

    HVXSynthesiser synthesiser(rendering.soundFont);
    if (!synthesiser.get()) return {};
    fluid_player_t* player = new_fluid_player(synthesiser.get());
    if (!player) return {};
    std::vector<float> samples;
    const QByteArray midiPathBytes = midiPath.toLocal8Bit();
    if (fluid_player_add(player, midiPathBytes.constData()) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        constexpr int kBlock = 512;
        const double limit = rendering.maximumSeconds * HVXSongSampleRate;
        // Rendering is what moves the player forward, so each turn plays one block. Two samples
        // make a frame, hence the halved size; the limit is tested between blocks and can be
        // passed by less than one block.
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
               double(samples.size() / 2) < limit) {
            synthesiser.render(kBlock, samples);
        }
        fluid_player_stop(player);
        // The notes still sounding fade out over a second.
        fluid_synth_all_notes_off(synthesiser.get(), -1);
        synthesiser.render(HVXSongSampleRate, samples);
    }
    // The player uses the synthesiser, so it goes first; the synthesiser is destroyed on return.
    delete_fluid_player(player);
    HVXNormalisePeak(samples);
    return samples;
}
