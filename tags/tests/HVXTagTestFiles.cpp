#include "HVXTagTestFiles.h"

#include <gtest/gtest.h>

#include <QFile>

QByteArray HVXTestUntaggedMP3() {
    // MPEG-1 Layer III, 32 kbit/s, 44100 Hz, mono: 104-byte frames whose zero side information
    // and main data decode as silence.
    static const QByteArray bytes = [] {
        QByteArray frame("\xff\xfb\x10\xc4", 4);
        frame.append(QByteArray(100, '\0'));
        return frame.repeated(24);
    }();
    return bytes;
}

QByteArray HVXTestReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void HVXTestWriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
