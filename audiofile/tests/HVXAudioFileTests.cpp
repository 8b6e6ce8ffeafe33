/*
 * Tests the common handle interface over the two readers: which one a name selects, what status a
 * failed open returns, what is printed, and what happens to the caller's handle. Fixtures are
 * written into a folder of the test's own. Where printed lines matter, stdout is captured around
 * the call, and a capture has to be ended before the next one starts.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "AudioFileTestSupport.h"
#include "audiofile/HVXAudioFile.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

using HVXAudioFileTest = HVXAudioFileFolderTest;

TEST_F(HVXAudioFileTest, MissingPathLeavesTheHandleAlone) {
    // Used for its address alone: these paths are turned down with code 2 before the caller's
    // handle is touched, unlike a failed open of a named file, which sets it to null.
    HVXAudioFile sentinel{};
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(path ? "empty" : "null");
        HVXAudioFile* handle = &sentinel;
        EXPECT_EQ(HVXAudioFileOpen(&handle, path), 2);
        EXPECT_EQ(handle, &sentinel);
    }
    EXPECT_STREQ(HVXAudioFileErrorString(2), "OS X error code");
}

// The suffix is compared without regard to case and needs no dot, so both upper.FLAC and nodotflac
// go to the FLAC reader.
TEST_F(HVXAudioFileTest, ChoosesTheReaderByTheFlacSuffix) {
    HVXSignal signal;
    signal.seconds = 0.2;
    const auto pcm = HVXSynthesize(signal);
    struct Row {
        const char* name;
        HVXFixtureFormat format;
        int32_t type;
    } rows[] = {
        {"upper.FLAC", HVXFixtureFormat::Flac16, kHVXAudioFileTypeFLAC},
        {"nodotflac", HVXFixtureFormat::Flac16, kHVXAudioFileTypeFLAC},
        {"plain.wav", HVXFixtureFormat::Wav16, kHVXAudioFileTypeSystem},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto written = HVXWriteAudioFixture(file(row.name), pcm, 44100, 2, row.format);
        // The fixture writer returns the path written, or an empty one on failure, which would
        // otherwise look like a failed open.
        ASSERT_FALSE(written.empty());
        HVXAudioFile* handle = nullptr;
        ASSERT_EQ(HVXAudioFileOpen(&handle, written.c_str()), 0);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->type, row.type);
        EXPECT_EQ(HVXAudioFileDispose(handle), 0);
    }
    // FLAC named .fla goes to the system reader, which reads only the formats names say.
    const auto written =
        HVXWriteAudioFixture(file("short.fla"), pcm, 44100, 2, HVXFixtureFormat::Flac16);
    HVXAudioFile* handle = nullptr;
    testing::internal::CaptureStdout();
    // The line says refused rather than failed to open: the file exists and holds valid audio, but
    // its name does not lead to a reader for it.
    EXPECT_EQ(HVXAudioFileOpen(&handle, written.c_str()), 1);
    EXPECT_THAT(HVXCapturedStdout(), testing::HasSubstr("ExtAudioFileOpen refused file: '"));
    EXPECT_EQ(handle, nullptr);
}

// The system reader answers 1 both for a missing file and for one that is not audio. The FLAC
// reader tells them apart, with 1001 when its decoder cannot be started on the file and 1002 for
// the text file.
TEST_F(HVXAudioFileTest, UnopenableFilesGiveTheReadersCodeAndNoHandle) {
    std::ofstream(file("text.wav")) << "not audio";
    std::ofstream(file("text.flac")) << "not audio";
    struct Row {
        const char* name;
        OSStatus status;
        const char* printed;
    } rows[] = {
        {"text.wav", 1, "ExtAudioFileOpen failed to open file: '"},
        {"missing.mp3", 1, "ExtAudioFileOpen failed to open file: '"},
        {"text.flac", 1002, ""},
        {"missing.flac", 1001, "FLAC__stream_decoder_init_file() failed: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXAudioFile dummy{};
        // Starts out non-null, so a null afterwards proves that the failed open cleared it.
        HVXAudioFile* handle = &dummy;
        testing::internal::CaptureStdout();
        EXPECT_EQ(HVXAudioFileOpen(&handle, file(row.name).c_str()), row.status);
        EXPECT_THAT(HVXCapturedStdout(), testing::HasSubstr(row.printed));
        EXPECT_EQ(handle, nullptr);
    }
    // Disposing of null succeeds, so callers may dispose without checking whether the open worked.
    EXPECT_EQ(HVXAudioFileDispose(nullptr), 0);
}

// Rates from 8000 to 384000 Hz are accepted, both ends included: 7999 and 384010 fail in either
// reader. The FLAC reader returns its own status and prints the rate, while the system reader
// returns 1 with a general line.
TEST_F(HVXAudioFileTest, SampleRatesOutsideTheBoundsAreRefusedByEitherReader) {
    const std::vector<float> pcm(400, 0.25f);
    struct Row {
        const char* name;
        int sampleRate;
        OSStatus status;
        const char* printed;
    } rows[] = {
        {"one-hertz.flac", 1, kHVXAudioFileFormatUnsupported, "sample rate of 1 Hz is outside"},
        {"one-hertz.wav", 1, 1, "ExtAudioFileOpen: unsupported sample rate in file: '"},
        {"below.flac", 7999, kHVXAudioFileFormatUnsupported, "sample rate of 7999 Hz"},
        {"below.wav", 7999, 1, "unsupported sample rate"},
        {"above.flac", 384010, kHVXAudioFileFormatUnsupported, "sample rate of 384010 Hz"},
        {"above.wav", 384010, 1, "unsupported sample rate"},
        {"lowest.flac", 8000, 0, ""},
        {"highest.wav", 384000, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool flac = QString::fromLatin1(row.name).endsWith(QLatin1String(".flac"));
        const auto written = flac ? HVXWriteFlacFixture(file(row.name), pcm, row.sampleRate, 1, 16)
                                  : HVXWriteAudioFixture(file(row.name), pcm, row.sampleRate, 1,
                                                         HVXFixtureFormat::Wav16);
        ASSERT_FALSE(written.empty());
        HVXAudioFile* handle = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(HVXAudioFileOpen(&handle, written.c_str()), row.status);
        EXPECT_THAT(HVXCapturedStdout(), testing::HasSubstr(row.printed));
        // A handle exists exactly when the status is 0, so callers can test either one.
        EXPECT_EQ(handle != nullptr, row.status == 0);
        HVXAudioFileDispose(handle);
    }
}

TEST_F(HVXAudioFileTest, IllegalTypeAnswersOneFromEveryOperation) {
    // Built by hand, because a successful open sets the type of one of the two readers.
    auto* handle = static_cast<HVXAudioFile*>(malloc(sizeof(HVXAudioFile)));
    handle->type = 7;
    handle->reader = nullptr;
    AudioStreamBasicDescription asbd{};
    SInt64 length = 0;
    UInt32 frames = 1;
    float sample = 0;
    // The arguments are otherwise valid, so the type alone can account for the failures.
    AudioBufferList list{1, {{1, 4, &sample}}};
    const std::string line = "illegal audio file type: 7\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(HVXAudioFileRead(handle, &frames, &list), 1);
    EXPECT_EQ(HVXAudioFileSeek(handle, 0), 1);
    EXPECT_EQ(HVXAudioFileGetFileStreamFormat(handle, &asbd), 1);
    EXPECT_EQ(HVXAudioFileSetReadStreamFormat(handle, &asbd), 1);
    EXPECT_EQ(HVXAudioFileGetLengthFrames(handle, &length), 1);
    // Disposal comes last, since the handle may not be used after it.
    EXPECT_EQ(HVXAudioFileDispose(handle), 1);
    std::string expected;
    // Six calls must print six identical lines, which shows that each operation checks the type
    // itself.
    for (int i = 0; i < 6; ++i) expected += line;
    EXPECT_EQ(HVXCapturedStdout(), expected);
}

TEST(HVXAudioFileErrorTest, TextsAndPrintedLines) {
    EXPECT_STREQ(HVXAudioFileErrorString(0), "no error");
    EXPECT_STREQ(HVXAudioFileErrorString(1003), "FLAC stream format unsupported");
    // Codes without a text of their own share one general string, whether small like 4 or simply
    // unknown like 999.
    EXPECT_STREQ(HVXAudioFileErrorString(4), "OS X error code");
    EXPECT_STREQ(HVXAudioFileErrorString(999), "OS X error code");

    testing::internal::CaptureStdout();
    HVXAudioFilePrintError(1004, "reading '%s'", "x.flac");
    HVXAudioFilePrintError(-50, "seek");
    // The four bytes 0x66, 0x6D, 0x74 and 0x3F are the printable characters of 'fmt?', so the code
    // is shown as text; -50 has no such form and is printed as a number.
    HVXAudioFilePrintError(0x666D743F, "format");
    const char* empty = "";
    HVXAudioFilePrintError(1004, empty, 0);
    EXPECT_EQ(HVXCapturedStdout(),
              "reading 'x.flac': 1004 (FLAC block decoding failed)\n"
              "seek: -50 (OS X error code)\n"
              "format: 'fmt?' (OS X error code)\n"
              "1004 (FLAC block decoding failed)\n");
}

// The patterns look for the name of the missing argument in the assertion text, so renaming a
// parameter means changing them too.
TEST(HVXAudioFileDeathTest, MissingPointersAssertWithTheirExpression) {
    EXPECT_DEATH(HVXAudioFileOpen(nullptr, "x.wav"), "HVXAudioFileOpen.*audioFile");
    HVXAudioFile handle{};
    EXPECT_DEATH(HVXAudioFileGetLengthFrames(&handle, nullptr), "lengthFrames");
}
