#pragma once
/*
 * Shares the texts a collection repeats across its tracks (cue names such as "AutoGrid" or
 * "Drop"): every equal text handed out is one string. Holds at most kMaximumTexts distinct texts,
 * so a collection of unique names costs the pool no more than that.
 */
#include <QSet>
#include <QString>

namespace HVXDJ {

class HVXDJTextPool {
public:
    static constexpr qsizetype kMaximumTexts = 1024;

    // The UTF-8 text as a string, the pool's own when it holds an equal one.
    QString text(const char* utf8);

private:
    QSet<QString> m_texts;
};

// The pool's text, or a string of its own without a pool.
QString hvxPooledText(HVXDJTextPool* pool, const char* utf8);

}  // namespace HVXDJ
