#pragma once
// Fixtures of the tag editor's tests: tagged audio files of every format, a store, and a tag
// opener that counts the files it opens and how many are open at once.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFileSave.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"

struct HVXTaggedFormat {
    const char* extension;
    HVXFixtureFormat format;
};

inline const QList<HVXTaggedFormat>& HVXTaggedFormats() {
    static const QList<HVXTaggedFormat> formats = {
        {"mp3", HVXFixtureFormat::Mp3Cbr},  {"m4a", HVXFixtureFormat::M4aAac},
        {"flac", HVXFixtureFormat::Flac16}, {"wav", HVXFixtureFormat::Wav16},
        {"aiff", HVXFixtureFormat::Aiff16},
    };
    return formats;
}

// Writes 0.2 s of untagged audio in the format at path. Every file of one format and extension
// holds the same audio, so it is encoded once per program (the compressed formats start an
// encoder) and copied after that.
inline bool HVXWriteUntaggedAudio(const QString& path, HVXFixtureFormat format) {
    static std::mutex mutex;
    static std::map<std::pair<HVXFixtureFormat, QString>, QByteArray> encoded;
    const std::pair key{format, QFileInfo(path).suffix()};
    std::unique_lock lock(mutex);
    auto found = encoded.find(key);
    if (found == encoded.end()) {
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("audio.") + key.second);
        HVXSignal signal;
        signal.seconds = 0.2;
        QFile audio(first);
        if (HVXWriteAudioFixture(first.toStdString(), signal, format).empty() ||
            !audio.open(QIODevice::ReadOnly)) {
            return false;
        }
        found = encoded.emplace(key, audio.readAll()).first;
    }
    lock.unlock();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(found->second) == found->second.size()) {
        return true;
    }
    file.remove();
    return false;
}

// A short file at path whose tag holds the title, artist "Artist", album "Album", genre
// "Genre", year 2001 and, when given, the changes of edit. Empty on failure.
inline QString HVXWriteTaggedFile(const QString& path, HVXFixtureFormat format,
                                  const QString& title,
                                  const std::function<void(HVXTag&)>& edit = {}) {
    if (!HVXWriteUntaggedAudio(path, format)) return {};
    const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(path);
    if (!tag) return {};
    tag->setTitle(title);
    tag->setArtist(QStringLiteral("Artist"));
    tag->setAlbum(QStringLiteral("Album"));
    tag->setGenre(QStringLiteral("Genre"));
    tag->setYear(2001);
    if (edit) edit(*tag);
    return tag->save(nullptr) ? path : QString();
}

// 0.2 s of tone at path, encoded and tagged by the ffmpeg program with the options given: a
// title with leading spaces, artist, album, genre, year and a field of its own, no comment, key
// or tempo. False when it could not be made.
inline bool HVXWriteForeignTaggedFile(const QString& path, const QStringList& options) {
    QStringList arguments = {
        QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
        QStringLiteral("error"),    QStringLiteral("-y"),
        QStringLiteral("-f"),       QStringLiteral("lavfi"),
        QStringLiteral("-i"),       QStringLiteral("sine=frequency=440:duration=0.2")};
    arguments += options;
    for (const char* field : {"title=  Spaced Title", "artist=Artist", "album=Album", "genre=House",
                              "date=2001", "mood=Kept as it is"}) {
        arguments << QStringLiteral("-metadata") << QString::fromUtf8(field);
    }
    arguments << path;
    return QProcess::execute(QStringLiteral("ffmpeg"), arguments) == 0 && QFile::exists(path);
}

// Installs a tag opener that counts opens (and those for writing) and the largest number open at
// once; holdFor keeps
// each open going a while so that overlaps show.
class HVXCountingTagOpener {
public:
    explicit HVXCountingTagOpener(std::chrono::milliseconds holdFor = {}) {
        TagItem::setTagOpener([this, holdFor](const QString& path, bool readOnly) {
            const int open = ++m_open;
            int seen = m_peak.load();
            while (open > seen && !m_peak.compare_exchange_weak(seen, open)) {
            }
            ++m_opens;
            if (!readOnly) ++m_writableOpens;
            std::this_thread::sleep_for(holdFor);
            auto tag = HVXTag::tagAtPath(path, readOnly);
            --m_open;
            return tag;
        });
    }
    ~HVXCountingTagOpener() { TagItem::setTagOpener(nullptr); }

    int opens() const { return m_opens; }
    int peak() const { return m_peak; }
    int writableOpens() const { return m_writableOpens; }
    void reset() { m_opens = 0; }

private:
    std::atomic<int> m_opens{0};
    std::atomic<int> m_writableOpens{0};
    std::atomic<int> m_open{0};
    std::atomic<int> m_peak{0};
};

// Runs the main loop until the condition holds; false after the time limit.
inline bool HVXRunUntil(const std::function<bool()>& condition, int milliseconds = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A row's save on this thread, taken, written and taken back as the save of all rows does: false
// with the error when the file was not saved; true for a row with nothing to save.
inline bool HVXSaveRow(TagEditingFile& row, HVXError* error) {
    const std::shared_ptr<TagEditingFileSave> save = row.beginSave();
    if (!save) return true;
    save->write();
    row.finishSave(*save);
    if (!save->saved) HVXError::set(error, save->error);
    return save->saved;
}

// Saves every changed row as "Save All Changes" does and waits for the end: false with the
// saveFailed error when a row was not saved.
inline bool HVXSaveRows(TagEditingFilesController& files, HVXError* error) {
    std::optional<HVXError> outcome;
    files.saveChanges([&](const HVXError& failure) { outcome = failure; });
    if (!HVXRunUntil([&] { return outcome.has_value(); })) return false;
    if (outcome->isNull()) return true;
    HVXError::set(error, *outcome);
    return false;
}
