/*
 * Looks each converted text up in a set and returns the stored string, so equal texts share data;
 * once full, new texts pass through unpooled.
 */
#include "HVXDJTextPool.h"

namespace HVXDJ {

QString HVXDJTextPool::text(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    const auto found = m_texts.constFind(text);
    if (found != m_texts.constEnd()) return *found;
    if (m_texts.size() < kMaximumTexts) m_texts.insert(text);
    return text;
}

QString hvxPooledText(HVXDJTextPool* pool, const char* utf8) {
    return pool ? pool->text(utf8) : QString::fromUtf8(utf8);
}

}  // namespace HVXDJ
