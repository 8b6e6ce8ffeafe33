/*
 * Creates files under names that are not valid UTF-8 or hold a line feed, then checks that the
 * file check reports the right state for each. Paths stay raw bytes from creation to lookup, since
 * a detour through text could change them.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "Harmovexia/songtags/TagFileAccess.h"
#include "platform/foundation/HVXFilePath.h"
#include "tests/support/HVXTestSupport.h"

using TagFileAccessTest = HVXTemporaryFolderTest;

TEST_F(TagFileAccessTest, TheFileCheckFindsFilesOfAnyNameByTheirBytes) {
    const QByteArray folder = QFile::encodeName(this->folder());
    // The .txt file exists and still gives NotHandled, so existence alone does not make a file
    // Present.
    const struct {
        QByteArray name;
        bool made;
        TagFileAccess::FileState state;
    } rows[] = {
        {"\xff\xfe.mp3", true, TagFileAccess::FileState::Present},
        {"caf\xe9.flac", true, TagFileAccess::FileState::Present},
        {"line\nfeed.mp3", true, TagFileAccess::FileState::Present},
        {"\xff\xfe-missing.mp3", false, TagFileAccess::FileState::Missing},
        {"\xff\xfe.txt", true, TagFileAccess::FileState::NotHandled},
    };
    for (const auto& row : rows) {
        // Hex keeps the trace readable for names that are not text.
        SCOPED_TRACE(row.name.toHex().toStdString());
        const QByteArray native = folder + '/' + row.name;
        if (row.made) {
            FILE* file = std::fopen(native.constData(), "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
        EXPECT_EQ(TagFileAccess::checkFile(HVXFilePath::fromNative(native), "test"), row.state);
    }
}
