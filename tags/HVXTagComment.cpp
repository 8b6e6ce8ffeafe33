#include "HVXTagComment.h"

namespace {

// The identity of a text object: the same string data (copies of one QString share it, literals
// are static), and null only with null. An equal text built separately is another object.
bool isSameText(const QString& a, const QString& b) {
    return a.isNull() == b.isNull() && a.size() == b.size() && a.constData() == b.constData();
}

QString describe(const QString& text) { return text.isNull() ? QStringLiteral("(null)") : text; }

}  // namespace

void HVXTagComment::setComment(const QString& comment) {
    if (isSameText(comment, m_comment)) {
        return;
    }
    if (m_originalComment.isNull()) {
        m_originalComment = m_comment;
    }
    m_comment = comment;
}

QString HVXTagComment::description() const {
    return QStringLiteral("ID3 Version: %1\nLanguage: %2\nComment: %3\nOriginal Comment: %4")
        .arg(QString::number(m_tagVersion), describe(m_lang), describe(m_comment),
             describe(m_originalComment));
}
