#include <gtest/gtest.h>

#include "tags/HVXTagPathNames.h"

TEST(HVXTagPathNamesTest, ArtistAndTitleFromFileNames) {
    struct Row {
        const char* path;
        const char* artist;
        const char* title;
    };
    const Row rows[] = {
        {"/Music/Artist - Title.mp3", "Artist", "Title"},
        {"Artist - Title - Extended Mix.flac", "Artist", "Title - Extended Mix"},
        {"Artist -Title.mp3", "", "Artist -Title"},
        {" - Title.wav", "", "Title"},
        {"Track 01.m4a", "", "Track 01"},
        {"/Music/Artist - Album/", "Artist", "Album"},
        {"", "", ""},
        {"A - B.live.mp3", "A", "B.live"},
        {"/a.b/\tArtist  - Title\t.mp3", "Artist", "Title"},
        {"Artist\n - Title.mp3", "Artist\n", "Title"},
        {"/Music/.hidden", "", ".hidden"},
        {"/", "", "/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QString path = QString::fromUtf8(row.path);
        const QString artist = HVXTagArtistFromPath(path);
        const QString title = HVXTagNameFromPath(path);
        EXPECT_EQ(artist, QString::fromUtf8(row.artist));
        EXPECT_EQ(title, QString::fromUtf8(row.title));
        EXPECT_FALSE(artist.isNull());
        EXPECT_FALSE(title.isNull());
    }
}
