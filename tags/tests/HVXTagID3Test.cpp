#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/commentsframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>

#include <QDir>
#include <functional>

#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "tags/HVXTagID3.h"
#include "tests/support/HVXTestSupport.h"

using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
using TagLib::ID3v2::TextIdentificationFrame;
using TagLib::ID3v2::UserTextIdentificationFrame;

namespace {
using Edit = std::function<void(TagLib::MPEG::File&)>;

// Changes the file with TagLib directly, writing both tags without copying one into the other.
void editWithTagLib(const QString& path, const Edit& edit) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    ASSERT_TRUE(file.isValid());
    edit(file);
    int tags = TagLib::MPEG::File::ID3v2;
    if (file.ID3v1Tag() && !file.ID3v1Tag()->isEmpty()) {
        tags |= TagLib::MPEG::File::ID3v1;
    }
    ASSERT_TRUE(file.save(tags, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate));
}

void readWithTagLib(const QString& path, const Edit& read) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    ASSERT_TRUE(file.isValid());
    read(file);
}

CommentsFrame* commentFrame(const char* language, const char* description, const char* text) {
    auto* frame = new CommentsFrame(TagLib::String::UTF8);
    frame->setLanguage(TagLib::ByteVector(language, 3));
    frame->setDescription(TagLib::String(description, TagLib::String::UTF8));
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    return frame;
}

TagLib::ID3v2::Frame* rawFrame(const char* id, const QByteArray& payload) {
    TagLib::ByteVector data(id, 4);
    data.append(TagLib::ByteVector::fromUInt(uint(payload.size())));
    data.append(TagLib::ByteVector(2, 0));
    data.append(TagLib::ByteVector(payload.constData(), uint(payload.size())));
    return new TagLib::ID3v2::UnknownFrame(data);
}

TagLib::ID3v2::Frame* geobFrame(const char* description, const QByteArray& object) {
    auto* frame = new GeneralEncapsulatedObjectFrame();
    frame->setDescription(description);
    frame->setMimeType("application/json");
    frame->setObject(TagLib::ByteVector(object.constData(), uint(object.size())));
    return frame;
}

QList<GeneralEncapsulatedObjectFrame*> geobFrames(TagLib::ID3v2::Tag* tag) {
    QList<GeneralEncapsulatedObjectFrame*> frames;
    for (auto* frame : tag->frameList("GEOB")) {
        frames.append(dynamic_cast<GeneralEncapsulatedObjectFrame*>(frame));
    }
    return frames;
}

QStringList commentTexts(TagLib::ID3v2::Tag* tag) {
    QStringList texts;
    for (auto* frame : tag->frameList("COMM")) {
        texts.append(QString::fromStdString(frame->toString().to8Bit(true)));
    }
    return texts;
}

class HVXTagID3Test : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_path = path("song.mp3");
        HVXTestWriteFile(m_path, HVXTestUntaggedMP3());
    }

    std::shared_ptr<HVXTagID3> openTag(bool readOnly = false) {
        return HVXTagID3::tagAtPath(m_path, readOnly);
    }

    // Opens, changes, saves, and returns the reopened tag.
    std::shared_ptr<HVXTagID3> saveAndReopen(const std::function<void(HVXTagID3&)>& change) {
        auto tag = openTag();
        EXPECT_TRUE(tag);
        if (!tag) {
            return nullptr;
        }
        change(*tag);
        HVXError error;
        EXPECT_TRUE(tag->save(&error)) << error.code();
        return openTag();
    }

    QString m_path;
};
}  // namespace

TEST_F(HVXTagID3Test, FieldsFallBackToID3v1AndWriteBoth) {
    editWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        file.ID3v2Tag(true)->setArtist("Artist");
        file.ID3v1Tag(true)->setTitle("Intro");
        file.ID3v1Tag(true)->setYear(1999);
    });
    auto tag = openTag();
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->hasID3v1Tag());
    EXPECT_EQ(tag->title(), QStringLiteral("Intro"));
    EXPECT_EQ(tag->year(), 1999);
    EXPECT_EQ(tag->artist(), QStringLiteral("Artist"));
    tag->setTitle("X");
    tag->setYear(-5);
    ASSERT_TRUE(tag->save(nullptr));
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        EXPECT_EQ(file.ID3v2Tag()->title(), "X");
        EXPECT_EQ(file.ID3v1Tag()->title(), "X");
        EXPECT_EQ(file.ID3v2Tag()->year(), 0u);
        EXPECT_EQ(file.ID3v1Tag()->year(), 0u);
    });
}

TEST_F(HVXTagID3Test, TempoKeyModifiedByAndEnergyFrames) {
    editWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        auto* v2 = file.ID3v2Tag(true);
        auto* tempo = new TextIdentificationFrame("TBPM", TagLib::String::Latin1);
        tempo->setText("128.5");
        v2->addFrame(tempo);
        auto* modified = new TextIdentificationFrame("TPE4", TagLib::String::Latin1);
        modified->setText("Remixer");
        v2->addFrame(modified);
        TagLib::StringList values;
        values.append("7");
        values.append("8");
        v2->addFrame(new UserTextIdentificationFrame("EnergyLevel", values));
    });
    auto tag = openTag();
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->tempo(), 128);
    EXPECT_EQ(tag->energyLevel(), 7);
    EXPECT_EQ(tag->modifiedBy(), QStringLiteral("Remixer"));
    EXPECT_TRUE(tag->initialKey().isNull());

    tag = saveAndReopen([](HVXTagID3& t) {
        t.setTempo(0);
        t.setInitialKey(QString());
        t.setModifiedBy("");
        t.setEnergyLevel(9);
    });
    ASSERT_TRUE(tag);
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        auto* v2 = file.ID3v2Tag();
        // No tempo and no key leave no frame behind.
        EXPECT_TRUE(v2->frameList("TBPM").isEmpty());
        EXPECT_TRUE(v2->frameList("TKEY").isEmpty());
        EXPECT_TRUE(v2->frameList("TPE4").isEmpty());
        auto* energy = UserTextIdentificationFrame::find(v2, "EnergyLevel");
        ASSERT_TRUE(energy);
        EXPECT_EQ(energy->fieldList().back(), "9");
    });
    EXPECT_EQ(tag->energyLevel(), 9);

    tag = saveAndReopen([](HVXTagID3& t) { t.setEnergyLevel(0); });
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        EXPECT_FALSE(UserTextIdentificationFrame::find(file.ID3v2Tag(), "EnergyLevel"));
    });

    // A new energy frame is UTF-8.
    tag = saveAndReopen([](HVXTagID3& t) { t.setEnergyLevel(7); });
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        auto* energy = UserTextIdentificationFrame::find(file.ID3v2Tag(), "EnergyLevel");
        ASSERT_TRUE(energy);
        EXPECT_EQ(energy->textEncoding(), TagLib::String::UTF8);
        EXPECT_EQ(energy->fieldList().back(), "7");
    });
}

TEST_F(HVXTagID3Test, GroupingFrames) {
    const QByteArray rows[] = {QByteArray("\0Deep", 5), QByteArray("\0", 1)};
    for (const QByteArray& payload : rows) {
        SCOPED_TRACE(payload.size());
        EXPECT_EQ(HVXTagDecodeGRP1FrameData(payload.constData(), uint32_t(payload.size())),
                  payload.size() > 1 ? QStringLiteral("Deep") : QString());
        HVXTestWriteFile(m_path, HVXTestUntaggedMP3());
        editWithTagLib(m_path, [&](TagLib::MPEG::File& file) {
            file.ID3v2Tag(true)->addFrame(rawFrame("GRP1", payload));
        });
        auto tag = openTag();
        ASSERT_TRUE(tag);
        if (payload.size() > 1) {
            EXPECT_EQ(tag->GRP1Grouping(), QStringLiteral("Deep"));
        } else {
            EXPECT_TRUE(tag->GRP1Grouping().isNull());
        }
    }
    EXPECT_EQ(HVXTagDecodeGRP1FrameData("\x01\xff\xfe"
                                        "D\0e\0",
                                        7),
              QStringLiteral("De"));
    EXPECT_EQ(HVXTagDecodeGRP1FrameData("\x01\xfe\xff"
                                        "\0D",
                                        5),
              QStringLiteral("D"));
    EXPECT_TRUE(HVXTagDecodeGRP1FrameData("\x01\xff\xfe"
                                          "D",
                                          4)
                    .isNull());
    EXPECT_TRUE(HVXTagDecodeGRP1FrameData("\x01\xff\xfe\x00\xd8", 5).isNull());
    EXPECT_TRUE(HVXTagDecodeGRP1FrameData(nullptr, 4).isNull());

    // GRP1 holds "Deep", no TIT1: the TIT1 frame is added and the file must be saved.
    auto tag = openTag();
    ASSERT_TRUE(tag);
    tag->setGRP1Grouping("Deep");
    tag->setGrouping("Deep");
    EXPECT_EQ(tag->TIT1Grouping(), QStringLiteral("Deep"));
    EXPECT_TRUE(tag->requiresSaving());
    ASSERT_TRUE(tag->save(nullptr));
    EXPECT_FALSE(tag->requiresSaving());
    tag->setGrouping("Deep");
    EXPECT_FALSE(tag->requiresSaving());

    tag->setGrouping("Déjà");
    ASSERT_TRUE(tag->save(nullptr));
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        auto* grp1 =
            dynamic_cast<TextIdentificationFrame*>(file.ID3v2Tag()->frameList("GRP1").front());
        ASSERT_TRUE(grp1);
        EXPECT_EQ(grp1->textEncoding(), TagLib::String::UTF16);
        EXPECT_EQ(grp1->toString(), TagLib::String("Déjà", TagLib::String::UTF8));
    });
    tag->setGrouping(QString());
    EXPECT_TRUE(tag->grouping().isNull());
}

TEST_F(HVXTagID3Test, PrimaryCommentIsTheLastPlainFrame) {
    struct Row {
        const char* name;
        std::function<void(TagLib::ID3v2::Tag*)> frames;
        QString primary;
    };
    const Row rows[] = {
        {"eng then deu",
         [](auto* v2) {
             v2->addFrame(commentFrame("eng", "", "A"));
             v2->addFrame(commentFrame("deu", "", "B"));
         },
         "B"},
        {"only und", [](auto* v2) { v2->addFrame(commentFrame("und", "", "U")); }, QString()},
        {"described", [](auto* v2) { v2->addFrame(commentFrame("eng", "d", "D")); }, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HVXTestWriteFile(m_path, HVXTestUntaggedMP3());
        editWithTagLib(m_path, [&](TagLib::MPEG::File& file) { row.frames(file.ID3v2Tag(true)); });
        auto tag = openTag();
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->comment(), row.primary);
        EXPECT_EQ(tag->comment().isNull(), row.primary.isNull());
    }
}

TEST_F(HVXTagID3Test, SetCommentMovesThePrimaryFrameFirst) {
    editWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        auto* v2 = file.ID3v2Tag(true);
        v2->addFrame(commentFrame("eng", "X", "x"));
        v2->addFrame(commentFrame("eng", "", "p"));
        v2->addFrame(commentFrame("eng", "Y", "y"));
    });
    auto tag = openTag();
    ASSERT_TRUE(tag);
    tag->setComment("P");
    EXPECT_EQ(commentTexts(tag->v2Tag()), QStringList({"P", "y", "x"}));
    EXPECT_TRUE(tag->requiresSaving());
    ASSERT_TRUE(tag->save(nullptr));
    tag->setComment("P2");
    EXPECT_EQ(commentTexts(tag->v2Tag()), QStringList({"P2", "y", "x"}));
    EXPECT_FALSE(tag->requiresSaving());

    tag->setComment("");
    EXPECT_EQ(commentTexts(tag->v2Tag()), QStringList({"y", "x"}));
    EXPECT_TRUE(tag->comment().isNull());
    tag->setComment("New");
    EXPECT_EQ(commentTexts(tag->v2Tag()), QStringList({"New", "y", "x"}));
}

TEST_F(HVXTagID3Test, CommentListAndCleanUps) {
    const QString longV2 = QStringLiteral("0123456789012345678901234-and more");
    editWithTagLib(m_path, [&](TagLib::MPEG::File& file) {
        auto* v2 = file.ID3v2Tag(true);
        v2->addFrame(commentFrame("eng", "iTunNORM", "0000"));
        v2->addFrame(commentFrame("und", "", "other"));
        v2->addFrame(commentFrame("eng", "", ""));
        v2->addFrame(commentFrame("eng", "", longV2.toUtf8().constData()));
        file.ID3v1Tag(true)->setComment("0123456789012345678901234abc");
        file.ID3v1Tag(true)->setTitle("t");
    });
    auto tag = openTag();
    ASSERT_TRUE(tag);
    const QList<HVXTagComment> comments = tag->allComments();
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[0].comment(), QStringLiteral("other"));
    EXPECT_EQ(comments[0].lang(), QStringLiteral("und"));
    EXPECT_FALSE(comments[0].isPrimary());
    EXPECT_EQ(comments[1].comment(), longV2);
    EXPECT_TRUE(comments[1].isPrimary());
    EXPECT_TRUE(comments[1].v1CommentMatchesv2Comment());
    EXPECT_EQ(comments[1].tagVersion(), 1);

    tag->deleteExtraneousComments();
    EXPECT_EQ(commentTexts(tag->v2Tag()), QStringList({"0000", longV2}));
    tag->deleteID3v1Comment();
    tag->setComment(QString());
    EXPECT_EQ(commentTexts(tag->v2Tag()), QStringList({"0000"}));
    EXPECT_TRUE(tag->allComments().isEmpty());
}

TEST_F(HVXTagID3Test, UnmatchedID3v1CommentIsListedWhole) {
    const QString v1 = QStringLiteral("abcdefghijklmnopqrstuvwxyz12");
    editWithTagLib(m_path, [&](TagLib::MPEG::File& file) {
        file.ID3v2Tag(true)->addFrame(commentFrame("eng", "", "different"));
        file.ID3v1Tag(true)->setComment(v1.toStdString());
    });
    auto tag = openTag();
    ASSERT_TRUE(tag);
    const QList<HVXTagComment> comments = tag->allComments();
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[1].comment(), v1);
    EXPECT_EQ(comments[1].tagVersion(), 0);
    EXPECT_TRUE(comments[1].lang().isNull());
}

TEST_F(HVXTagID3Test, DeleteExtraneousCommentsClearsTheSaveMarkOnly) {
    for (const char* v1 : {" ", "  "}) {
        SCOPED_TRACE(std::string("'") + v1 + "'");
        HVXTestWriteFile(m_path, HVXTestUntaggedMP3());
        editWithTagLib(m_path, [&](TagLib::MPEG::File& file) {
            file.ID3v1Tag(true)->setTitle("t");
            file.ID3v1Tag(true)->setComment(v1);
        });
        auto tag = openTag();
        ASSERT_TRUE(tag);
        tag->deleteExtraneousComments();
        tag->deleteExtraneousComments();
        ASSERT_TRUE(tag->save(nullptr));
        readWithTagLib(m_path, [&](TagLib::MPEG::File& file) {
            EXPECT_EQ(file.ID3v1Tag()->comment(), std::string(v1) == " " ? "" : "  ");
        });
    }
}

// Another program's comment frame (language "und") is not the file's comment: no save copies it
// into the ID3v1 tag, whose comment stays as the file had it.
TEST_F(HVXTagID3Test, AnotherProgramsCommentStaysOutOfID3v1) {
    editWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        file.ID3v2Tag(true)->addFrame(commentFrame("und", "", "not ours"));
        file.ID3v1Tag(true)->setTitle("t");
    });
    auto tag = saveAndReopen([](HVXTagID3& t) { t.setArtist("A"); });
    EXPECT_EQ(tag->comment(), QStringLiteral(""));
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        EXPECT_EQ(file.ID3v1Tag()->comment(), "");
        EXPECT_EQ(file.ID3v1Tag()->artist(), "A");
    });
}

TEST_F(HVXTagID3Test, SavingTagsAndStripping) {
    auto tag = openTag();
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->hasID3v2Tag());
    EXPECT_FALSE(tag->hasID3v1Tag());
    tag = saveAndReopen([](HVXTagID3& t) { t.setTitle("Only v2"); });
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        EXPECT_TRUE(file.hasID3v2Tag());
        EXPECT_FALSE(file.hasID3v1Tag());
    });

    editWithTagLib(m_path, [](TagLib::MPEG::File& file) { file.ID3v1Tag(true)->setTitle("v1"); });
    tag = saveAndReopen([](HVXTagID3& t) { t.setShouldStripID3v1Tag(true); });
    readWithTagLib(m_path, [](TagLib::MPEG::File& file) { EXPECT_FALSE(file.hasID3v1Tag()); });
    EXPECT_EQ(tag->title(), QStringLiteral("Only v2"));

    // An ID3v1 tag whose fields are all empty does not count and is never written.
    HVXTestWriteFile(m_path,
                     HVXTestUntaggedMP3() + QByteArray("TAG") + QByteArray(124, '\0') + '\xff');
    tag = openTag();
    ASSERT_TRUE(tag);
    EXPECT_FALSE(tag->hasID3v1Tag());
}

TEST_F(HVXTagID3Test, ReadOnlySaveFailsAndLeavesTheFile) {
    editWithTagLib(m_path, [](TagLib::MPEG::File& file) { file.ID3v2Tag(true)->setTitle("T"); });
    const QByteArray before = HVXTestReadFile(m_path);
    auto tag = openTag(true);
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->readOnly());
    tag->setTitle("Changed");
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_EQ(error.domain(), HVXTagErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.userInfo().value(HVXTagErrorFailingTagKey).value<std::shared_ptr<HVXTag>>(),
              tag);
    EXPECT_EQ(HVXTestReadFile(m_path), before);
    EXPECT_EQ(tag->title(), QStringLiteral("Changed"));
}

TEST_F(HVXTagID3Test, SavesReplaceTheFileAtomically) {
    chmod(QFile::encodeName(m_path).constData(), 0640);
    HVXTestWriteFile(path("song.mp3_"), "neighbour");
    const QByteArray audio = HVXTestUntaggedMP3();
    auto tag = openTag();
    ASSERT_TRUE(tag);
    tag->setTitle("First");
    ASSERT_TRUE(tag->save(nullptr));
    // The same object saves again, through the file that replaced the original.
    tag->setTitle("Second, longer title to grow the tag");
    ASSERT_TRUE(tag->save(nullptr));
    const QByteArray after = HVXTestReadFile(m_path);
    EXPECT_TRUE(after.endsWith(audio));
    EXPECT_EQ(HVXTagID3::tagAtPath(m_path)->title(),
              QStringLiteral("Second, longer title to grow the tag"));
    struct stat status;
    ASSERT_EQ(stat(QFile::encodeName(m_path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(HVXTestReadFile(path("song.mp3_")), QByteArray("neighbour"));

    // A failure at any point before the rename leaves the original as it was.
    tag->setTitle("Lost");
    HVXTestExpectFailedSave(*tag, m_path, after);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    ASSERT_TRUE(tag->save(nullptr));
    EXPECT_EQ(HVXTagID3::tagAtPath(m_path)->title(), QStringLiteral("Lost"));
}

TEST_F(HVXTagID3Test, DamagedFilesNeverCrash) {
    editWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        auto* v2 = file.ID3v2Tag(true);
        v2->setTitle("Title");
        v2->addFrame(commentFrame("eng", "", "Comment"));
        v2->addFrame(rawFrame("GRP1", QByteArray("\0Deep", 5)));
        v2->addFrame(new UserTextIdentificationFrame("EnergyLevel", TagLib::StringList("5")));
        file.ID3v1Tag(true)->setTitle("v1");
    });
    const QByteArray tagged = HVXTestReadFile(m_path);
    QList<QByteArray> inputs = {QByteArray(), QByteArray("garbage bytes"),
                                QByteArray(4000, '\xff')};
    for (qsizetype length : {3, 10, 40, 80, 200}) {
        inputs.append(tagged.left(length));
    }
    // Frame sizes past the tag's end, and flips through the tag.
    QByteArray oversized = tagged;
    oversized[14] = '\x7f';
    inputs.append(oversized);
    for (qsizetype i = 0; i < 160; i += 3) {
        QByteArray flipped = tagged;
        flipped[i] = char(flipped[i] ^ 0x5a);
        inputs.append(flipped);
    }
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        HVXTestWriteFile(m_path, inputs[i]);
        auto tag = openTag();
        if (!tag) {
            continue;
        }
        tag->title();
        tag->comment();
        tag->allComments();
        tag->grouping();
        tag->energyLevel();
        tag->tempo();
        tag->setTitle("After");
        tag->save(nullptr);
    }
}

TEST_F(HVXTagID3Test, CustomPropertiesLiveInGEOBFrames) {
    const auto first = HVXTagKey::keyWithKey("8A", 1);
    editWithTagLib(m_path, [&](TagLib::MPEG::File& file) {
        auto* v2 = file.ID3v2Tag(true);
        v2->addFrame(geobFrame("key", HVXTagKey::keyWithKey("1A", 1)->tagData()));
        v2->addFrame(geobFrame("Key", first->tagData()));
        v2->addFrame(geobFrame("Key", HVXTagKey::keyWithKey("2B", 1)->tagData()));
        v2->addFrame(geobFrame("Energy", QByteArray()));
        v2->addFrame(geobFrame("BeatGrid", "not base64 json"));
    });
    auto tag = openTag();
    ASSERT_TRUE(tag);
    ASSERT_TRUE(tag->hvxKey());
    EXPECT_TRUE(tag->hvxKey()->isEqual(*first));
    EXPECT_FALSE(tag->hvxEnergy());
    EXPECT_FALSE(tag->hvxBeatGrid());

    const auto key = HVXTagKey::keyWithKey("11B", 2);
    const auto energy = HVXTagEnergy::keyWithEnergy(6, 1);
    const auto grid = HVXTagBeatGrid::beatGridWithBeats({0.25, 0.75}, 128.0f, 3);
    const auto cues = HVXTagCuePoints::cuePointsWithCuePointArray({HVXTagCuePoint(1.5, "A")}, 1);
    const auto record = HVXTagLustrafy::tagWithBackupFileName("backup.mp3", true);
    tag = saveAndReopen([&](HVXTagID3& t) {
        t.setHvxKey(key);
        t.setHvxEnergy(energy);
        t.setHvxBeatGrid(grid);
        t.setHvxCuePoints(cues);
        t.setHvxLustrafy(record);
    });
    ASSERT_TRUE(tag && tag->hvxKey() && tag->hvxEnergy() && tag->hvxBeatGrid() &&
                tag->hvxCuePoints() && tag->hvxLustrafy());
    EXPECT_TRUE(tag->hvxKey()->isEqual(*key));
    EXPECT_TRUE(tag->hvxEnergy()->isEqual(*energy));
    EXPECT_TRUE(tag->hvxBeatGrid()->isEqual(*grid));
    EXPECT_TRUE(tag->hvxCuePoints()->isEqual(*cues));
    EXPECT_TRUE(tag->hvxLustrafy()->isEqual(*record));
    readWithTagLib(m_path, [&](TagLib::MPEG::File& file) {
        const auto frames = geobFrames(file.ID3v2Tag());
        QStringList descriptions;
        for (auto* frame : frames) {
            descriptions.append(QString::fromStdString(frame->description().to8Bit(true)));
        }
        EXPECT_EQ(descriptions, QStringList({"key", "Key", "Key", "Energy", "BeatGrid", "CuePoints",
                                             "Lustrafy"}));
        EXPECT_EQ(frames[2]->object(),
                  TagLib::ByteVector(HVXTagKey::keyWithKey("2B", 1)->tagData().constData()));
        EXPECT_EQ(frames.last()->mimeType(), "application/json");
        EXPECT_TRUE(frames.last()->fileName().isEmpty());
    });

    tag = saveAndReopen([](HVXTagID3& t) { t.setHvxKey(nullptr); });
    EXPECT_EQ(geobFrames(tag->v2Tag()).size(), 6);
    EXPECT_TRUE(tag->hvxKey() && tag->hvxKey()->key() == QStringLiteral("2B"));
}

TEST_F(HVXTagID3Test, DJProgramFrames) {
    editWithTagLib(m_path, [](TagLib::MPEG::File& file) {
        auto* v2 = file.ID3v2Tag(true);
        v2->addFrame(geobFrame("serato markers", "x"));
        for (const char* owner : {"TRAKTOR4", "Other", "xTRAKTORx"}) {
            auto* frame = new TagLib::ID3v2::PrivateFrame();
            frame->setOwner(owner);
            frame->setData(TagLib::ByteVector("data"));
            v2->addFrame(frame);
        }
    });
    auto tag = openTag();
    ASSERT_TRUE(tag);
    EXPECT_FALSE(tag->hasSeratoMetadata());
    EXPECT_TRUE(tag->hasTraktorMetadata());
    tag->setTraktorCuePoints(HVXMakeCuePointList({HVXTagCuePoint(2.0, "A")}));
    EXPECT_FALSE(tag->hasTraktorMetadata());
    ASSERT_EQ(tag->v2Tag()->frameList("PRIV").size(), 1u);
    tag->v2Tag()->addFrame(geobFrame("Serato Autotags", "x"));
    EXPECT_TRUE(tag->hasSeratoMetadata());
}
