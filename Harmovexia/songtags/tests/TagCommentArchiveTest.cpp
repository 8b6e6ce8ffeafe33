/*
 * Checks that a list of tag comments survives the trip to CBOR bytes and back, and pins down what
 * reading gives for bytes of another shape. The first test sends real comments through both
 * functions, while the second feeds the reader maps built by hand, or real output cut short. A
 * wrong or missing field costs just that field, which takes its default; a wrong container or
 * entry costs the whole list.
 */
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include "Harmovexia/songtags/TagCommentArchive.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using TagCommentArchive::archivedComments;
using TagCommentArchive::unarchivedComments;

// Wraps hand-made entries in the root map the reader expects, so a test can vary the entries
// alone.
QByteArray archiveOf(const QCborArray& comments) {
    return QCborValue(QCborMap{{QStringLiteral("comments"), comments}}).toCbor();
}

TEST(TagCommentArchive, RoundTripKeepsEveryFieldAndAbsentTexts) {
    HVXTagComment primary;
    primary.setComment(QStringLiteral("8A - 124 - Energy 7"));
    primary.setOriginalComment(QStringLiteral("first"));
    primary.setLang(QStringLiteral("eng"));
    primary.setTagVersion(1);
    primary.setIsPrimary(true);
    primary.setV1CommentMatchesv2Comment(true);
    HVXTagComment bare;
    const QList<HVXTagComment> comments = {primary, bare};

    const QList<HVXTagComment> read = unarchivedComments(archivedComments(comments));
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(TagCommentArchive::sameComments({read[0]}, {primary}));
    EXPECT_EQ(read[1].comment(), QStringLiteral("")) << "a comment without text reads as empty";
    EXPECT_TRUE(read[1].originalComment().isNull());
    EXPECT_TRUE(read[1].lang().isNull());
    EXPECT_TRUE(unarchivedComments(archivedComments({})).isEmpty());
}

TEST(TagCommentArchive, MissingFieldsTakeDefaultsAndBadShapesReadAsNoComments) {
    // The first entry lacks its text and version, the second has both with the wrong type. Neither
    // is dropped, so two comments come back.
    const QList<HVXTagComment> partial = unarchivedComments(archiveOf(
        {QCborMap{{QStringLiteral("lang"), QStringLiteral("deu")}},
         QCborMap{{QStringLiteral("comment"), 5}, {QStringLiteral("tagVersion"), "one"}}}));
    ASSERT_EQ(partial.size(), 2);
    EXPECT_EQ(partial[0].comment(), QStringLiteral(""));
    EXPECT_EQ(partial[0].tagVersion(), 0);
    EXPECT_FALSE(partial[0].isPrimary());
    EXPECT_EQ(partial[1].comment(), QStringLiteral("")) << "a comment that is not text";
    EXPECT_EQ(partial[1].tagVersion(), 0) << "a version that is not an integer";

    struct Row {
        const char* what;
        QByteArray bytes;
    };
    // The garbage row passes its length, 9, because a plain C string would end at the zero byte
    // after the first character. In the row with the entry 7, the valid empty map before it is
    // lost too: one bad entry empties the result.
    const QList<Row> bad = {
        {"garbage", QByteArray("\xff\x00garbage", 9)},
        {"empty", QByteArray()},
        {"root not a map", QCborValue(QCborArray{1, 2}).toCbor()},
        {"comments not an array",
         QCborValue(QCborMap{{QStringLiteral("comments"), QStringLiteral("x")}}).toCbor()},
        {"an entry not a map", archiveOf({QCborMap{}, 7})},
        {"truncated", archivedComments({HVXTagComment()}).chopped(2)},
    };
    for (const Row& row : bad) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(unarchivedComments(row.bytes).isEmpty());
    }
}

}  // namespace
