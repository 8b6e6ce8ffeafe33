/*
 * Makes the audio files and pictures the back-end tests start from, and checks that a failed save
 * leaves its file alone. Audio is synthesised once per format and then copied from memory.
 */
#include "HVXTagTestFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <map>

#include "tags/HVXTagFileStream.h"

const QByteArray& HVXTestAudioFile(HVXFixtureFormat format, const QString& fileName) {
    // Keyed by format alone: a later call with another file name gets the bytes already made. Map
    // entries don't move, so returned references stay valid as formats are added.
    static std::map<HVXFixtureFormat, QByteArray> made;
    auto found = made.find(format);
    if (found == made.end()) {
        HVXSignal signal;
        signal.seconds = 0.2;
        const QString path = HVXTestHome() + "/" + fileName;
        HVXWriteAudioFixture(path.toStdString(), signal, format);
        found = made.emplace(format, HVXTestReadFile(path)).first;
    }
    return found->second;
}

QString HVXTestWriteSongFile(const QString& folder, const HVXTestSongFile& song) {
    const QString name = QString::fromLatin1(song.fileName);
    const QString file = folder + u'/' + name;
    HVXTestWriteFile(file, HVXTestAudioFile(song.format, QStringLiteral("fixture-") + name));
    return file;
}

QImage HVXTestSolidImage(QRgb colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray HVXTestSolidImageData(QRgb colour, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    HVXTestSolidImage(colour).save(&buffer, format);
    return data;
}

void HVXTestExpectFailedSave(HVXTag& tag, const QString& path, const QByteArray& unchanged) {
    // The switch is static, so it goes off again right after the save, before other writes.
    HVXTagFileStream::setInjectedFailure(true);
    HVXError error;
    EXPECT_FALSE(tag.save(&error));
    HVXTagFileStream::setInjectedFailure(false);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(HVXTestReadFile(path), unchanged);
}
