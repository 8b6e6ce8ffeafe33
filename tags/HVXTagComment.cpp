#include "HVXTagComment.h"

void HVXTagComment::setComment(const QString& comment) {
    // A value type has no object identity: the "same object" of a setter is the same text.
    if (comment == m_comment && comment.isNull() == m_comment.isNull()) {
        return;
    }
    if (m_originalComment.isNull()) {
        m_originalComment = m_comment;
    }
    m_comment = comment;
}
