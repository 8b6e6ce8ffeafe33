/*
 * Converts a song's comments to and from the CBOR bytes kept in the store, and compares two
 * comment lists. Writing turns each comment into a map through encoded and wraps the array in a
 * root map; reading checks that shape first and then hands each entry to decoded. The key
 * constants serve both directions, so renaming one makes archives already stored lose that field.
 */
#include "TagCommentArchive.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include "platform/foundation/HVXFoundationLog.h"

namespace TagCommentArchive {
namespace {

const QString kComments = QStringLiteral("comments");
const QString kComment = QStringLiteral("comment");
const QString kOriginalComment = QStringLiteral("originalComment");
const QString kLang = QStringLiteral("lang");
const QString kTagVersion = QStringLiteral("tagVersion");
const QString kIsPrimary = QStringLiteral("isPrimary");
const QString kV1CommentMatchesv2Comment = QStringLiteral("v1CommentMatchesv2Comment");

// A null text gets no entry while an empty one is written, which keeps an absent original comment
// or language apart from an empty one when the archive is read back.
QCborMap encoded(const HVXTagComment& comment) {
    QCborMap map;
    if (!comment.comment().isNull()) map.insert(kComment, comment.comment());
    if (!comment.originalComment().isNull()) {
        map.insert(kOriginalComment, comment.originalComment());
    }
    if (!comment.lang().isNull()) map.insert(kLang, comment.lang());
    map.insert(kTagVersion, comment.tagVersion());
    map.insert(kIsPrimary, comment.isPrimary());
    map.insert(kV1CommentMatchesv2Comment, comment.v1CommentMatchesv2Comment());
    return map;
}

HVXTagComment decoded(const QCborMap& map) {
    HVXTagComment comment;
    const QCborValue text = map.value(kComment);
    // The fallback is an empty text that is not null, so a comment archived without a text comes
    // back with an empty one, and sameComments tells the two apart.
    comment.setComment(text.isString() ? text.toString() : QStringLiteral(""));
    if (const QCborValue original = map.value(kOriginalComment); original.isString()) {
        comment.setOriginalComment(original.toString());
    }
    if (const QCborValue lang = map.value(kLang); lang.isString()) {
        comment.setLang(lang.toString());
    }
    comment.setTagVersion(map.value(kTagVersion).toInteger(0));
    comment.setIsPrimary(map.value(kIsPrimary).toBool(false));
    comment.setV1CommentMatchesv2Comment(map.value(kV1CommentMatchesv2Comment).toBool(false));
    return comment;
}

// Gives callers one way out for a malformed archive: the reason goes to the log and the result is
// the empty list.
QList<HVXTagComment> rejected(const QString& why) {
    HVXLog(QStringLiteral("Unable to read the comment archive: %1").arg(why));
    return {};
}

}  // namespace

QByteArray archivedComments(const QList<HVXTagComment>& comments) {
    QCborArray array;
    for (const HVXTagComment& comment : comments) array.append(encoded(comment));
    QCborMap root;
    root.insert(kComments, array);
    return root.toCborValue().toCbor();
}

QList<HVXTagComment> unarchivedComments(const QByteArray& archive) {
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(archive, &error);
    if (error.error != QCborError::NoError) return rejected(error.errorString());
    // toMap gives an empty map for a root of another type, so this lookup is harmless before the
    // isMap check below.
    const QCborValue entries = root.toMap().value(kComments);
    if (!root.isMap() || !entries.isArray()) return rejected(QStringLiteral("no comment list"));
    QList<HVXTagComment> comments;
    for (const QCborValue& entry : entries.toArray()) {
        // One bad entry rejects the whole archive: with two good comments before it, the result is
        // still no comments, not two.
        if (!entry.isMap()) return rejected(QStringLiteral("a comment that is not a map"));
        comments.append(decoded(entry.toMap()));
    }
    return comments;
}

bool sameComments(const QList<HVXTagComment>& a, const QList<HVXTagComment>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const HVXTagComment& x, const HVXTagComment& y) {
            // QString's comparison treats null and empty as equal, hence the extra isNull check on
            // the comment text. Lists of different length are unequal, as std::equal is given both
            // ends.
            return x.comment() == y.comment() && x.comment().isNull() == y.comment().isNull() &&
                   x.originalComment() == y.originalComment() && x.lang() == y.lang() &&
                   x.tagVersion() == y.tagVersion() && x.isPrimary() == y.isPrimary() &&
                   x.v1CommentMatchesv2Comment() == y.v1CommentMatchesv2Comment();
        });
}

}  // namespace TagCommentArchive
