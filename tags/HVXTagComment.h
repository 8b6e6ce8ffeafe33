#pragma once
/*
 * One comment of a file as the tag editor lists it. Null strings stand for absent values.
 * setComment keeps the text as first read: the first change of a comment that has no
 * originalComment yet copies the held text there. A change is a different text object: setting a
 * copy of the held QString (shared data) does nothing, while an equal text built separately
 * counts as a change.
 */
#include <QString>

class HVXTagComment {
public:
    const QString& comment() const { return m_comment; }
    void setComment(const QString& comment);
    const QString& originalComment() const { return m_originalComment; }
    void setOriginalComment(const QString& originalComment) { m_originalComment = originalComment; }
    const QString& lang() const { return m_lang; }
    void setLang(const QString& lang) { m_lang = lang; }
    // 1 for an ID3v2 comment frame, 0 for the ID3v1 comment.
    qint64 tagVersion() const { return m_tagVersion; }
    void setTagVersion(qint64 tagVersion) { m_tagVersion = tagVersion; }
    bool isPrimary() const { return m_isPrimary; }
    void setIsPrimary(bool isPrimary) { m_isPrimary = isPrimary; }
    bool v1CommentMatchesv2Comment() const { return m_v1CommentMatchesv2Comment; }
    void setV1CommentMatchesv2Comment(bool matches) { m_v1CommentMatchesv2Comment = matches; }

    // Four lines: the tag version, the language, the comment and the original comment.
    QString description() const;

private:
    QString m_comment;
    QString m_originalComment;
    QString m_lang;
    qint64 m_tagVersion = 0;
    bool m_isPrimary = false;
    bool m_v1CommentMatchesv2Comment = false;
};
