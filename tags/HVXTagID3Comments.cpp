// HVXTagID3: the comment frames. The primary comment is the file's comment; other programs keep
// their own data in comment frames with descriptions or languages of their own.
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>

#include "HVXTagID3.h"
#include "HVXTagStrings.h"
#include "platform/foundation/HVXFoundationLog.h"

using TagLib::ID3v2::CommentsFrame;

namespace {
// An ID3v1 comment has room for at most 30 bytes, so a longer ID3v2 comment can agree with it only
// at its start.
constexpr qsizetype kID3v1CommentMatchLength = 25;

// Compares all three bytes with case, so "XXX" and "xxx" match but "Xxx" does not.
bool isOtherProgramsLanguage(const TagLib::ByteVector& language) {
    static const char* const kLanguages[] = {"XXX", "xxx", "und", "Pur", "lZ2"};
    for (const char* other : kLanguages) {
        if (language == TagLib::ByteVector(other, 3)) {
            return true;
        }
    }
    return false;
}

// Matches the letters anywhere in the description, with case, as in "iTunNORM". Such frames are
// neither listed by allComments nor removed by deleteExtraneousComments.
bool isOtherProgramsDescription(const CommentsFrame& frame) {
    return frame.description().find("iTun") >= 0;
}

// The tag must not be null; callers check m_v2Tag first. The list is a snapshot, so they may
// remove frames while walking it.
QList<CommentsFrame*> commentFrames(TagLib::ID3v2::Tag* tag) {
    QList<CommentsFrame*> frames;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM")) {
        if (auto* comment = dynamic_cast<CommentsFrame*>(frame)) {
            frames.append(comment);
        }
    }
    return frames;
}
}  // namespace

CommentsFrame* HVXTagID3::primaryCommentFrame() const {
    if (!m_v2Tag) {
        return nullptr;
    }
    CommentsFrame* primary = nullptr;
    for (CommentsFrame* frame : commentFrames(m_v2Tag)) {
        if (frame->description().isEmpty() && !isOtherProgramsLanguage(frame->language())) {
            // No break here, so a later match replaces an earlier one: of two "eng" frames without
            // description, the second is primary.
            primary = frame;
        }
    }
    return primary;
}

QString HVXTagID3::comment() {
    TagLib::String value = HVXTagLibNullString();
    if (CommentsFrame* primary = primaryCommentFrame()) {
        value = primary->text();
    }
    // The ID3v1 comment stands in both when there is no primary frame and when its text is empty.
    if (value.isEmpty() && m_v1Tag) {
        value = m_v1Tag->comment();
    }
    return HVXStringWithTagLibString(value);
}

void HVXTagID3::setComment(const QString& comment) {
    // A null comment acts like an empty one: it removes the primary frame and empties the ID3v1
    // comment.
    const QString text = comment.isNull() ? QStringLiteral("") : comment;
    if (m_v2Tag) {
        CommentsFrame* primary = primaryCommentFrame();
        bool reorder = false;
        if (text.isEmpty()) {
            if (primary) {
                m_v2Tag->removeFrame(primary, true);
                // The frame is deleted by now. With null here the loop below finds no frame to
                // stop at, so every remaining comment frame moves to the end of the tag.
                primary = nullptr;
                reorder = true;
            }
        } else {
            if (!primary) {
                primary = new CommentsFrame(
                    TagLib::ID3v2::FrameFactory::instance()->defaultTextEncoding());
                // This language and the empty description are what primaryCommentFrame looks for,
                // so later calls find the new frame.
                primary->setLanguage("eng");
                primary->setDescription(TagLib::String());
                m_v2Tag->addFrame(primary);
            }
            primary->setText(HVXTagLibString(text));
            reorder = true;
        }
        if (reorder) {
            // The primary comment becomes the first comment frame: the frames before it move to
            // the end of the tag, in their order.
            QList<CommentsFrame*> before;
            for (CommentsFrame* frame : commentFrames(m_v2Tag)) {
                if (frame == primary) {
                    break;
                }
                before.append(frame);
            }
            for (CommentsFrame* frame : before) {
                // Passing false takes the frame out without deleting it, since the next line hands
                // it back to the tag.
                m_v2Tag->removeFrame(frame, false);
                m_v2Tag->addFrame(frame);
            }
            if (!before.isEmpty()) {
                m_requiresSavingFlag = true;
            }
        }
    }
    // Clearing must reach this tag too, or comment() would fall back to the old ID3v1 text once
    // the ID3v2 frame is gone.
    if (m_v1Tag) {
        m_v1Tag->setComment(HVXTagLibString(text));
    }
}

QList<HVXTagComment> HVXTagID3::allComments() {
    QList<HVXTagComment> comments;
    if (m_v2Tag) {
        CommentsFrame* primary = primaryCommentFrame();
        for (CommentsFrame* frame : commentFrames(m_v2Tag)) {
            if (isOtherProgramsDescription(*frame)) {
                continue;
            }
            const QString text = HVXStringWithTagLibString(frame->text());
            if (text.isEmpty()) {
                HVXLog(QStringLiteral("HVXTag: Comment has no contents"));
                continue;
            }
            HVXTagComment comment;
            comment.setOriginalComment(text);
            comment.setComment(text);
            const TagLib::ByteVector language = frame->language();
            comment.setLang(QString::fromLatin1(language.data(), language.size()));
            comment.setTagVersion(1);
            // Compared by language and text, not by frame, so a frame repeating both is marked as
            // primary too.
            comment.setIsPrimary(primary && frame->language() == primary->language() &&
                                 frame->text() == primary->text());
            comments.append(comment);
        }
    }
    if (!m_v1Tag) {
        return comments;
    }
    const QString v1Comment = HVXStringWithTagLibString(m_v1Tag->comment());
    if (v1Comment.isNull()) {
        return comments;
    }
    // If an ID3v2 comment of 40 characters was cut to 28 in the ID3v1 tag, the first 25 agree and
    // no second entry is added. "Nice" against "Nice one" differs, so both are listed. Only the
    // first matching entry is flagged.
    const QString v1Start = v1Comment.left(kID3v1CommentMatchLength);
    for (HVXTagComment& comment : comments) {
        if (comment.comment().left(kID3v1CommentMatchLength) == v1Start) {
            comment.setV1CommentMatchesv2Comment(true);
            return comments;
        }
    }
    if (!v1Comment.isEmpty()) {
        HVXTagComment comment;
        comment.setOriginalComment(v1Comment);
        comment.setComment(v1Comment);
        // Version 0 marks the entry taken from the ID3v1 tag; those from ID3v2 frames carry 1.
        comment.setTagVersion(0);
        comments.append(comment);
    }
    return comments;
}

void HVXTagID3::deleteExtraneousComments() {
    if (!m_v2Tag) {
        return;
    }
    CommentsFrame* primary = primaryCommentFrame();
    for (CommentsFrame* frame : commentFrames(m_v2Tag)) {
        // Without a primary frame, every comment frame goes except those with an "iTun"
        // description, whatever its language.
        if (frame != primary && !isOtherProgramsDescription(*frame)) {
            m_v2Tag->removeFrame(frame, true);
        }
    }
    // A comment of a single space is not empty, so comment() would return it when the ID3v2 tag
    // has none.
    if (m_v1Tag && m_v1Tag->comment() == " ") {
        m_v1Tag->setComment(TagLib::String());
    }
}

// The ID3v2 frames stay as they are, so comment() still returns the primary frame's text.
void HVXTagID3::deleteID3v1Comment() {
    if (m_v1Tag) {
        m_v1Tag->setComment(TagLib::String());
    }
}
