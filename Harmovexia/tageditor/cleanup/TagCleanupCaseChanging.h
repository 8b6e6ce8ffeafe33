#pragma once
/*
 * Letter case of tag texts and the processor that sets it.
 *
 * - normal: all lower case, then the first character upper case, with the locale-independent
 *   mappings. capitalized, lowercase, uppercase follow the given locale (the system's in
 *   operations). capitalized: every word's first character upper case, the rest lower case; a
 *   word starts at a letter that follows neither a letter, a digit, a combining mark nor an
 *   apostrophe (' or U+2019), so "rock-n-roll" gives "Rock-N-Roll", "don't" "Don't" and "1st"
 *   stays "1st". A first character is a whole code point, never half a surrogate pair.
 * - CaseChangingOperation (main queue) sets the chosen text properties of its rows to the style,
 *   writing and counting only the values that change; it does not advance its progress.
 * - CaseChangingProcessor: one such operation per chunk and nothing in the background.
 */
#include <QLocale>
#include <QString>
#include <optional>

#include "TagCleanupProcessingOperation.h"

enum class CaseStyle { normal = 0, capitalized = 1, lowercase = 2, uppercase = 3 };

// None above 3 or below 0.
std::optional<CaseStyle> caseStyleFromRawValue(qint64 rawValue);
QString changingCase(const QString& text, CaseStyle style, const QLocale& locale);
// Split at space, "-", "_" and tab; each word's first character upper case (locale-independent),
// the first word's first character lower case when lowercasingFirst; joined without separators.
QString capitalizingWords(const QString& text, bool lowercasingFirst);
// The chosen properties whose values are texts, in the given order.
TagCleanupProperties stringProperties(const TagCleanupProperties& properties);

class CaseChangingOperation : public TagCleanupOperation {
    Q_OBJECT
public:
    CaseChangingOperation(TagCleanupFiles files, TagCleanupProperties properties,
                          CaseStyle caseStyle);

    CaseStyle caseStyle() const { return m_caseStyle; }

protected:
    void main() override;

private:
    const CaseStyle m_caseStyle;
};

class CaseChangingProcessor : public TagCleanupProcessor {
public:
    CaseChangingProcessor(CaseStyle caseStyle, const TagCleanupFiles& files,
                          TagCleanupProperties properties);

    CaseStyle caseStyle() const { return m_caseStyle; }

protected:
    std::optional<ChunkOperations> operations(const TagCleanupFiles& chunk) override;

private:
    const CaseStyle m_caseStyle;
};
