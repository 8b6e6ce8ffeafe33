/*
 * Checks hvxWriteAtomically for XML documents: the bytes it writes, and the two cases here in
 * which it must refuse. For the bytes, each document is also printed by pugixml into a string
 * stream and the file is compared with that. A refusal has to fill the error and leave things on
 * disk as they were.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sstream>

#include "HVXDJCollectionTestSupport.h"
#include "djexchange/HVXDJXml.h"

using namespace HVXDJ;

// A document is written exactly as pugixml prints it indented, whatever it holds, and a write
// that cannot happen leaves the old file.
TEST(HVXDJXml, DocumentWrittenAsPrinted) {
    const char* const documents[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?><!-- by hand --><DJ_PLAYLISTS Version="1.0.0"><COLLECTION Entries="1"><TRACK Name="Caf&#233; &amp; &lt;b&gt;" Location="file://localhost/Music/a%20b.mp3"><TEMPO Bpm="120"/></TRACK></COLLECTION></DJ_PLAYLISTS>)",
        R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "x">]><NML VERSION="19"><?pi data?><COLLECTION>text &quot;quoted&quot;<ENTRY/></COLLECTION></NML>)",
        "<EMPTY/>",
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("collection.xml"));
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(text, kHVXDJParseOptions));
        // The expected text comes from pugixml itself, with two blanks per level. The
        // no-declaration flag only stops pugixml from adding a declaration of its own: one held by
        // the document is still printed, and the bare EMPTY element gets none.
        std::ostringstream printed;
        document.save(printed, "  ", pugi::format_indent | pugi::format_no_declaration,
                      pugi::encoding_utf8);
        ASSERT_TRUE(hvxWriteAtomically(path, document, nullptr));
        EXPECT_EQ(readTestFile(path).toStdString(), printed.str());
    }

    pugi::xml_document document;
    document.append_child("KEPT");
    HVXError error;
    // The folder "missing" is never made, so there is nowhere to write to; the call must not
    // create the file either.
    EXPECT_FALSE(
        hvxWriteAtomically(folder.filePath(QStringLiteral("missing/c.xml")), document, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("missing/c.xml"))));
}

TEST(HVXDJXml, ACollectionNameThatIsALinkIsNotWrittenThrough) {
    QTemporaryDir folder;
    // A file in a folder any user may change: a link to it could be another user's doing.
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("shared"))));
    // Each hex digit stands for one class of user, and 7 grants reading, writing and running, so
    // anyone may change what the folder holds.
    ASSERT_TRUE(QFile::setPermissions(folder.filePath(QStringLiteral("shared")),
                                      QFileDevice::Permissions(0x7777)));
    const QString victim = folder.filePath(QStringLiteral("shared/victim"));
    const QString collection = folder.filePath(QStringLiteral("collection.nml"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    ASSERT_TRUE(QFile::link(victim, collection));
    pugi::xml_document document;
    document.append_child("NML");
    HVXError error;
    EXPECT_FALSE(hvxWriteAtomically(collection, document, &error));
    EXPECT_TRUE(error.localizedDescription().contains(
        QStringLiteral("“%1”, a folder of").arg(folder.filePath(QStringLiteral("shared")))))
        << error.localizedDescription().toStdString();
    EXPECT_TRUE(
        error.localizedDescription().contains(QStringLiteral("can be changed by other users")))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(readTestFile(victim), "kept");
    // The link has to survive as well: a write that renamed a new file onto this name would leave
    // the target alone but replace the link.
    EXPECT_EQ(QFileInfo(collection).symLinkTarget(), victim);
}
