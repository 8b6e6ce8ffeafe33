/*
 * Searches the text fields of tag editor rows with a regular expression and records where each
 * text matched. The constructor copies the texts out of the rows, so main works on the copies and
 * not on the live wrappers. Each match can then build its replaced text, and can tell whether its
 * row still holds the wrapper and text that were searched. The two subclasses supply only patterns
 * for unwanted blanks.
 */
#include "TagCleanupFindOperation.h"

#include <QRegularExpressionMatchIterator>

#include "Harmovexia/tageditor/TagEditingFile.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

// A position inside text that does not split a surrogate pair.
bool isCharacterBoundary(const QString& text, qsizetype position) {
    // Rejects positions outside the text before the reads below; both ends of the text count as
    // boundaries.
    if (position < 0 || position > text.size()) return false;
    if (position == 0 || position == text.size()) return true;
    return !(text.at(position - 1).isHighSurrogate() && text.at(position).isLowSurrogate());
}

std::vector<TagCleanupSearchMatch> textValues(const std::shared_ptr<TagEditingFile>& row,
                                              const TagCleanupProperties& properties) {
    std::vector<TagCleanupSearchMatch> values;
    for (TagEditingPropertyID id : properties) {
        TagEditingFile::WrapperPointer wrapper = row->wrapper(id);
        const QString* text = wrapper ? wrapper->value().text() : nullptr;
        if (!text) continue;
        // Keeps the wrapper beside the copied text so that isCurrent can compare both later; the
        // ranges stay empty until main fills them.
        values.push_back({row, id, wrapper, *text, {}});
    }
    return values;
}

}  // namespace

QString TagCleanupSearchMatch::replacing(const QString& replacement) const {
    QString result = stringValue;
    // Goes from the last range to the first, so a replacement does not shift the ranges still to
    // come. For "  a  " with ranges (0,2) and (3,2) and an empty replacement, the text becomes "
    // a" and then "a".
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        const auto [start, length] = *range;
        // Checked against stringValue because the ranges were measured there; result may already
        // have another length.
        if (length < 0 || !isCharacterBoundary(stringValue, start) ||
            !isCharacterBoundary(stringValue, start + length))
            continue;
        result.replace(start, length, replacement);
    }
    return result;
}

bool TagCleanupSearchMatch::isCurrent() const {
    // Rows replace their wrappers on a load, refresh or save, so a different pointer means the
    // match is out of date even if the text is equal.
    if (!tagEditingFile || tagEditingFile->wrapper(propertyID) != wrapper) return false;
    const QString* text = wrapper->value().text();
    return text && *text == stringValue;
}

FindOperation::FindOperation(TagCleanupFiles files, TagCleanupProperties properties,
                             QRegularExpression searchRegex)
    : TagCleanupOperation(std::move(files), std::move(properties)),
      m_searchRegex(std::move(searchRegex)) {
    m_snapshot.reserve(this->files().size());
    // Reads through this-> because the parameters of the same names were moved into the base
    // class.
    for (const auto& row : this->files()) m_snapshot.push_back(textValues(row, this->properties()));
}

void FindOperation::main() {
    std::vector<TagCleanupSearchMatch> matches;
    const qint64 fileCount = qint64(m_snapshot.size());
    qint64 processed = 0;
    for (std::vector<TagCleanupSearchMatch>& rowValues : m_snapshot) {
        // Cancelling takes effect between rows, and the matches of rows already finished are still
        // kept.
        if (isCancelled()) break;
        for (TagCleanupSearchMatch& match : rowValues) {
            QRegularExpressionMatchIterator found = m_searchRegex.globalMatch(match.stringValue);
            while (found.hasNext()) {
                const QRegularExpressionMatch occurrence = found.next();
                match.ranges.emplace_back(occurrence.capturedStart(), occurrence.capturedLength());
            }
            // A text without any occurrence is added too, with no ranges. Moving it empties the
            // snapshot entry, so the search can run only once per operation.
            matches.push_back(std::move(match));
        }
        progress()->setCompletedUnitCount(++processed);
        HVXLog(QStringLiteral("Processed %1 of %2").arg(processed).arg(fileCount));
    }
    m_matches = std::move(matches);
}

// " a " gives the ranges (0,1) and (2,1). A text of blanks alone is taken whole by the first
// alternative.
LeadingTrailingSpaceFindOperation::LeadingTrailingSpaceFindOperation(
    TagCleanupFiles files, TagCleanupProperties properties)
    : FindOperation(std::move(files), std::move(properties),
                    QRegularExpression(QStringLiteral("^[ \t]+|[ \t]+$"))) {}

// The lookbehind spares the first blank of an inner run: "a   b" gives the range (2,2), and
// removing it leaves "a b". Runs at either end are matched whole by the first two alternatives.
ExtraSpaceFindOperation::ExtraSpaceFindOperation(TagCleanupFiles files,
                                                 TagCleanupProperties properties)
    : FindOperation(std::move(files), std::move(properties),
                    QRegularExpression(QStringLiteral("^[ \t]+|[ \t]+$|(?<=[ \t])[ \t]+"))) {}
