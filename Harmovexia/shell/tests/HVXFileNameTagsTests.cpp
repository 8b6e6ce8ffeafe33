/*
 * Checks that an artist and a title are read out of a bare path, running one table of paths
 * through both functions.
 */
#include <gtest/gtest.h>

#include "Harmovexia/shell/HVXFileNameTags.h"

TEST(HVXFileNameTags, ArtistAndTitleFromFileNames) {
    struct Case {
        const char* path;
        const char* artist;
        const char* title;
    };
    // The first " - " splits: "Artist - Title - Extended Mix" keeps the second one in its title.
    const Case cases[] = {
        {"/Music/Artist - Title.mp3", "Artist", "Title"},
        {"Artist - Title - Extended Mix.flac", "Artist", "Title - Extended Mix"},
        {"Artist -Title.mp3", "", "Artist -Title"},
        {" - Title.wav", "", "Title"},
        {"Track 01.m4a", "", "Track 01"},
        {"/Music/A - B.live.mp3", "A", "B.live"},
        {"/Music/Folder Artist - Folder/", "Folder Artist", "Folder"},
        {"\tArtist\t - \tTitle .wav", "Artist", "Title"},
        {"", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        EXPECT_EQ(HVXTagArtistFromPath(test.path), test.artist);
        EXPECT_EQ(HVXTagNameFromPath(test.path), test.title);
        // A null string also compares equal to "", so null needs its own check.
        EXPECT_FALSE(HVXTagNameFromPath(test.path).isNull());
    }
}
