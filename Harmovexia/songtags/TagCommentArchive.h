#pragma once
/*
 * TagCommentArchive: a file's comments as the song store keeps them (the song's tagComments), a
 * CBOR map whose key "comments" holds one map per comment, in order:
 *   "comment" (text, left out when the comment has none), "originalComment" and "lang" (texts,
 *   left out when absent), "tagVersion" (integer), "isPrimary" and
 *   "v1CommentMatchesv2Comment" (booleans).
 * Reading is forgiving per field (a missing or mistyped "comment" is the empty text, a missing or
 * non-integer "tagVersion" is 0, a missing flag is NO) and strict about the shape: bytes that are
 * not CBOR, a root that is not a map, or "comments" that is not an array of maps read as no
 * comments, with one log line. Stateless; any thread.
 */
#include <QByteArray>
#include <QList>

#include "tags/HVXTagComment.h"

namespace TagCommentArchive {

QByteArray archivedComments(const QList<HVXTagComment>& comments);
QList<HVXTagComment> unarchivedComments(const QByteArray& archive);

// Every field equal; the order of the lists counts.
bool sameComments(const QList<HVXTagComment>& a, const QList<HVXTagComment>& b);

}  // namespace TagCommentArchive
