#pragma once
// Audio files for the tag tests, built in memory.
#include <QByteArray>
#include <QString>

// A short untagged MP3 (no ID3 tags, no Xing frame).
QByteArray HVXTestUntaggedMP3();

QByteArray HVXTestReadFile(const QString& path);
void HVXTestWriteFile(const QString& path, const QByteArray& bytes);
