/*
 * Changes the letter case of texts and applies a chosen style to the staged text fields of tag
 * editor rows. The processor makes one operation per chunk of rows; the operation narrows its
 * properties to the text ones, then runs each staged text through changingCase and writes back
 * those that differ. The helpers work on whole code points, so a surrogate pair is mapped as one
 * character.
 */
#include "TagCleanupCaseChanging.h"

#include "Harmovexia/tageditor/TagEditingFile.h"

namespace {

// The length in UTF-16 units of the code point at position.
qsizetype codePointLength(const QString& text, qsizetype position) {
    // The bound is tested first, so a high surrogate at the very end, or one without its partner,
    // counts as one unit.
    return position + 1 < text.size() && text.at(position).isHighSurrogate() &&
                   text.at(position + 1).isLowSurrogate()
               ? 2
               : 1;
}

char32_t codePointAt(const QString& text, qsizetype position) {
    return codePointLength(text, position) == 2
               ? QChar::surrogateToUcs4(text.at(position), text.at(position + 1))
               : text.at(position).unicode();
}

bool continuesWord(char32_t codePoint) {
    // Without the apostrophes the "t" of "don't" would count as a new word and give "Don'T".
    if (codePoint == U'\'' || codePoint == U'\u2019') return true;
    switch (QChar::category(codePoint)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            // Digits do not start a word but do continue one, which leaves "1st" unchanged.
            return true;
        default:
            return QChar::isLetter(codePoint);
    }
}

// text with its first code point mapped by map.
template <class Map>
QString mappingFirstCharacter(const QString& text, Map map) {
    if (text.isEmpty()) return text;
    const qsizetype length = codePointLength(text, 0);
    // The mapped part may be longer than the original, as upper-casing "ß" gives "SS", so the
    // result is joined from parts instead of overwritten in place.
    return map(text.left(length)) + text.mid(length);
}

QString capitalized(const QString& text, const QLocale& locale) {
    // Lowercasing can change the length, so the positions below refer to lower and not to text.
    const QString lower = locale.toLower(text);
    QString result;
    result.reserve(lower.size());
    bool inWord = false;
    for (qsizetype position = 0; position < lower.size();) {
        const qsizetype length = codePointLength(lower, position);
        const char32_t codePoint = codePointAt(lower, position);
        const QString character = lower.mid(position, length);
        const bool startsWord = !inWord && QChar::isLetter(codePoint);
        result += startsWord ? locale.toUpper(character) : character;
        // Set after the character is handled, so it tells the next one what it follows. In
        // "rock-n-roll" each "-" resets it, and the "n" and the second "r" start words.
        inWord = continuesWord(codePoint);
        position += length;
    }
    return result;
}

}  // namespace

std::optional<CaseStyle> caseStyleFromRawValue(qint64 rawValue) {
    if (rawValue < 0 || rawValue > qint64(CaseStyle::uppercase)) return std::nullopt;
    return CaseStyle(rawValue);
}

QString changingCase(const QString& text, CaseStyle style, const QLocale& locale) {
    switch (style) {
        case CaseStyle::normal:
            // The whole text is lowered before its first character is raised: "HELLO World" gives
            // "Hello world". The locale is not used here.
            return mappingFirstCharacter(text.toLower(),
                                         [](const QString& first) { return first.toUpper(); });
        case CaseStyle::capitalized:
            return capitalized(text, locale);
        case CaseStyle::lowercase:
            return locale.toLower(text);
        case CaseStyle::uppercase:
            return locale.toUpper(text);
    }
    return text;
}

QString capitalizingWords(const QString& text, bool lowercasingFirst) {
    static const QString wordSeparators = QStringLiteral(" -_\t");
    QString result;
    bool first = true;
    qsizetype wordStart = 0;
    // Runs one step past the last character, so the final word is added without a separator behind
    // it.
    for (qsizetype position = 0; position <= text.size(); ++position) {
        if (position < text.size() && !wordSeparators.contains(text.at(position))) continue;
        const QString word = text.mid(wordStart, position - wordStart);
        const bool lowerThisWord = first && lowercasingFirst;
        // With lowercasingFirst, "file name" gives "fileName". Neighbouring separators produce an
        // empty word, which comes back unchanged.
        result += mappingFirstCharacter(word, [lowerThisWord](const QString& character) {
            return lowerThisWord ? character.toLower() : character.toUpper();
        });
        // An empty word counts as the first too: " foo" with lowercasingFirst gives "Foo", because
        // the leading space ends an empty word.
        first = false;
        wordStart = position + 1;
    }
    return result;
}

TagCleanupProperties stringProperties(const TagCleanupProperties& properties) {
    TagCleanupProperties kept;
    for (TagEditingPropertyID id : properties) {
        if (isStringProperty(id)) kept.append(id);
    }
    return kept;
}

CaseChangingOperation::CaseChangingOperation(TagCleanupFiles files, TagCleanupProperties properties,
                                             CaseStyle caseStyle)
    : TagCleanupOperation(std::move(files), std::move(properties)), m_caseStyle(caseStyle) {}

void CaseChangingOperation::main() {
    const TagCleanupProperties textProperties = stringProperties(properties());
    if (textProperties.isEmpty()) return;
    // Read once, so all rows of one run follow the same locale.
    const QLocale locale = QLocale::system();
    for (const auto& row : files()) {
        for (TagEditingPropertyID id : textProperties) {
            const TagEditingFile::WrapperPointer wrapper = row->wrapper(id);
            // Points into the wrapper's own value, which setValue replaces, so the text is not
            // read after that call.
            const QString* text = wrapper ? wrapper->value().text() : nullptr;
            if (!text) continue;
            const QString newValue = changingCase(*text, m_caseStyle, locale);
            // setValue marks the field as changed even for an equal value, so without this test
            // untouched fields would show as edited and be counted.
            if (newValue == *text) continue;
            wrapper->setValue(TagEditingValue::text(newValue));
            addChange(*row);
        }
    }
}

CaseChangingProcessor::CaseChangingProcessor(CaseStyle caseStyle, const TagCleanupFiles& files,
                                             TagCleanupProperties properties)
    : TagCleanupProcessor(files, std::move(properties)), m_caseStyle(caseStyle) {}

std::optional<TagCleanupProcessor::ChunkOperations> CaseChangingProcessor::operations(
    const TagCleanupFiles& chunk) {
    // The first list stays empty because the single operation in the second does all the work.
    return ChunkOperations{
        {}, {adopt(std::make_shared<CaseChangingOperation>(chunk, properties(), m_caseStyle))}};
}
