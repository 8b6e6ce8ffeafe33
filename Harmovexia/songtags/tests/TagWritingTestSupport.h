#pragma once
// Fixtures of the tests of a song's file operations: an analysed song over a generated file, the
// settings they read (removed again after each test) and the analysis versions made valid.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "analysis/HVXBeats.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTagAlgorithmVersions.h"
#include "tests/support/HVXTestSupport.h"

class TagWritingTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }
    void TearDown() override {
        for (const QString& key : m_settings) defaults().removeObjectForKey(key);
    }
    void set(const QString& key, const QVariant& value) {
        m_settings.append(key);
        defaults().setObject(key, value);
    }
    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

    // Asks a fake analysis service for the versions once per process.
    static void makeAlgorithmVersionsValid() {
        if (HVXTag::validAlgorithmVersions()) return;
        HVXTagSetAlgorithmVersionsTransport([](const QString&, const QString&, const QByteArray&) {
            return HVXTagTransportAnswer{
                200, R"({"Key": 2, "Energy": 2, "BeatGrid": 2, "CuePoints": 2})", {}};
        });
        HVXTag::updateAlgorithmVersions();
        QThreadPool::globalInstance()->waitForDone();
        HVXRunUntil([] { return HVXTag::validAlgorithmVersions(); });
        HVXTagSetAlgorithmVersionsTransport({});
    }

    // A generated file holding the title and artist "Artist" (none without a title), and the
    // changes of edit.
    QString writeFile(const QString& name, HVXFixtureFormat format, const QString& title,
                      const std::function<void(HVXTag&)>& edit = {}) {
        const QString file = HVXWriteTaggedFile(path(name), format, title, [&](HVXTag& tag) {
            if (title.isNull()) {
                tag.setTitle({});
                tag.setArtist({});
            }
            if (edit) edit(tag);
        });
        EXPECT_FALSE(file.isEmpty());
        return file;
    }

    // A song of the file analysed as key "8A", 128 BPM, energy 7, with beats and four cue points.
    std::shared_ptr<HVXDataSong> analysedSong(const QString& file, int cuePoints = 4) {
        auto song = m_database->newLibrarySong();
        song->setPath(file);
        song->setKey(QStringLiteral("8A"));
        song->setTempo(128);
        song->setEnergy(7);
        QList<double> beats;
        for (int i = 0; i < 16; ++i) beats.append(i * 60.0 / 128);
        auto archived = HVXBeats::beatsWithBeatTimes(beats);
        archived->setTempo(128);
        song->setBeats(archived);
        for (int i = 0; i < cuePoints; ++i) {
            auto cuePoint = m_database->newCuePoint();
            cuePoint->setTime(0.5 * i);
            cuePoint->setSong(song);
        }
        return song;
    }

    static QByteArray digest(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    std::shared_ptr<HVXDatabase> m_database;

private:
    QStringList m_settings;
};
