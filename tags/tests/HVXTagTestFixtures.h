#pragma once
// Fixtures shared by the back-end tests: short audio files made once per program, one-colour
// pictures, and a test fixture holding a fresh copy of the audio file for every test.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

// 0.2 s of synthesised music in `format`, made on first use under the test home as `fileName`.
const QByteArray& HVXTestAudioFile(HVXFixtureFormat format, const QString& fileName);

// A song file of each back end: its name and the format it is made in.
struct HVXTestSongFile {
    const char* fileName;
    HVXFixtureFormat format;
};
inline constexpr HVXTestSongFile kHVXTestSongFiles[] = {
    {"song.mp3", HVXFixtureFormat::Mp3Cbr},  {"song.wav", HVXFixtureFormat::Wav16},
    {"song.aiff", HVXFixtureFormat::Aiff16}, {"song.flac", HVXFixtureFormat::Flac16},
    {"song.m4a", HVXFixtureFormat::M4aAac},
};

// Writes a fresh copy of the song file into the folder under its name; its path.
QString HVXTestWriteSongFile(const QString& folder, const HVXTestSongFile& song);

// An 8×8 picture of one colour, and its bytes in an image format ("JPG", "PNG").
QImage HVXTestSolidImage(QRgb colour);
QByteArray HVXTestSolidImageData(QRgb colour, const char* format);

// Saves the tag under an injected write failure: the save must answer false with code 1 and leave
// the file at `path` holding `unchanged`.
void HVXTestExpectFailedSave(HVXTag& tag, const QString& path, const QByteArray& unchanged);

// Every test starts from its own copy of the audio file, at m_path; open() reads it with the
// back end the path chooses, expecting Tag.
template <class Tag>
class HVXTagBackEndTest : public HVXTemporaryFolderTest {
protected:
    HVXTagBackEndTest(HVXFixtureFormat format, const char* fileName)
        : m_format(format), m_fileName(QString::fromLatin1(fileName)) {}

    void SetUp() override {
        m_path = path(m_fileName);
        HVXTestWriteFile(m_path, audioFile());
    }
    const QByteArray& audioFile() const {
        return HVXTestAudioFile(m_format, QStringLiteral("fixture-") + m_fileName);
    }
    std::shared_ptr<Tag> open(const QString& file = QString()) {
        auto tag = std::dynamic_pointer_cast<Tag>(HVXTag::tagAtPath(file.isNull() ? m_path : file));
        EXPECT_TRUE(tag);
        return tag;
    }

    QString m_path;

private:
    HVXFixtureFormat m_format;
    QString m_fileName;
};
