#pragma once
// Song file names as Linux allows them (any bytes but '/' and NUL, up to 255), each with a
// supported extension so that it can be analysed.
#include <QByteArray>
#include <vector>

struct HVXFileNameCase {
    const char* label;
    QByteArray bytes;
};

inline const std::vector<HVXFileNameCase>& HVXSongFileNameCases() {
    static const std::vector<HVXFileNameCase> cases = {
        {"line feed", QByteArray("line\nfeed.wav")},
        {"bytes ff fe", QByteArray("\xff\xfe.wav")},
        {"Latin-1", QByteArray("caf\xe9 d\xe9j\xe0 vu.wav")},
        {"255 bytes", QByteArray(251, 'n') + ".wav"},
        {"leading dash", QByteArray("-rf.wav")},
        {"spaces only", QByteArray("   .wav")},
    };
    return cases;
}
