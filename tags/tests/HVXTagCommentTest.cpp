/*
 * Checks which text HVXTagComment keeps as the original while its comment is set several times:
 * the first text replaced stays, later edits don't move it, and a null text is not kept.
 */
#include <gtest/gtest.h>

#include "tags/HVXTagComment.h"

TEST(HVXTagCommentTest, TheOriginalTextIsTheFirstOneReplaced) {
    HVXTagComment fresh;
    const QString first = QStringLiteral("first");
    fresh.setComment(first);
    EXPECT_TRUE(fresh.originalComment().isNull()) << "nothing was held before the first text";
    fresh.setComment(QStringLiteral("second"));
    EXPECT_EQ(fresh.comment(), QStringLiteral("second"));
    EXPECT_EQ(fresh.originalComment(), first);

    HVXTagComment read;
    const QString asRead = QStringLiteral("as read");
    // With an original set beforehand, neither edit below replaces it, not even the first.
    read.setOriginalComment(asRead);
    read.setComment(asRead);
    read.setComment(QStringLiteral("edit one"));
    read.setComment(QStringLiteral("edit two"));
    EXPECT_EQ(read.comment(), QStringLiteral("edit two"));
    EXPECT_EQ(read.originalComment(), asRead);
}

TEST(HVXTagCommentTest, OnlyAnotherTextObjectCountsAsAChange) {
    HVXTagComment same;
    const QString text = QStringLiteral("text");
    same.setComment(text);
    const QString copyOfText = text;
    same.setComment(copyOfText);
    EXPECT_TRUE(same.originalComment().isNull()) << "a copy shares the text object";

    HVXTagComment equal;
    equal.setComment(text);
    // Joined at run time, so the result has a buffer of its own; a plain copy would share the one
    // of text and not count as a change.
    const QString equalText = QString::fromUtf8("te") + QString::fromUtf8("xt");
    ASSERT_EQ(equalText, text);
    equal.setComment(equalText);
    EXPECT_EQ(equal.originalComment(), text) << "an equal text in another object is a change";

    HVXTagComment empty;
    empty.setComment(QString());
    EXPECT_TRUE(empty.originalComment().isNull());
    // QString tells null from empty: the comment goes from null to empty here, yet there was no
    // earlier text to keep as the original.
    empty.setComment(QStringLiteral(""));
    EXPECT_TRUE(empty.originalComment().isNull()) << "the held text was none";
    EXPECT_FALSE(empty.comment().isNull());
}

TEST(HVXTagCommentTest, DescriptionHasFourLines) {
    HVXTagComment comment;
    comment.setTagVersion(1);
    comment.setLang(QStringLiteral("eng"));
    comment.setComment(QStringLiteral("x"));
    comment.setOriginalComment(QStringLiteral("y"));
    EXPECT_EQ(comment.description(),
              QStringLiteral("ID3 Version: 1\nLanguage: eng\nComment: x\nOriginal Comment: y"));
}
