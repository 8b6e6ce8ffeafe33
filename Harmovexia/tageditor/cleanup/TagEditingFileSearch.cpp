/*
 * Decides whether a row fits the typed query. setQuery splits and folds the query into terms once;
 * matches() then tests them against the folded texts of a row, which foldedRow keeps by source row
 * number. Both sides are folded with the same options, without which a plain substring search
 * could not ignore case and diacritics. Numbers outside the text properties are compared by value
 * instead.
 */
#include "TagEditingFileSearch.h"

#include <QRegularExpression>
#include <algorithm>

#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "TagCleanupProcessingOperation.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/managedobjects/HVXPredicate.h"
#include "store/HVXDataSong.h"

namespace {

const QString kQuerySeparators = QStringLiteral(" -");
constexpr int kFoldOptions = HVXPredicate::CaseInsensitive | HVXPredicate::DiacriticInsensitive;

// The text a property's value is searched in: a text, or a whole number's decimal text.
std::optional<QString> searchedText(const TagEditingFile& row, TagEditingPropertyID id) {
    const auto wrapper = row.wrapper(id);
    if (!wrapper) return std::nullopt;
    if (const QString* text = wrapper->value().text()) return *text;
    if (const qint64* number = wrapper->value().number()) return QString::number(*number);
    return std::nullopt;
}

// The name of the row's file as its song recorded it.
std::optional<QString> fileName(const TagEditingFile& row) {
    const std::shared_ptr<HVXDataSong> song = row.dataSong();
    if (!song) return std::nullopt;
    const QString path = SongTableSongFileURL(*song).toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    return HVXFilePath::fileName(path);
}

// A text must be spelled exactly as the number is printed: "128" equals 128, "128.0" and "0128" do
// not.
bool equalsNumber(const TagEditingFile& row, TagEditingPropertyID id, qint64 number) {
    const auto wrapper = row.wrapper(id);
    if (!wrapper) return false;
    if (const qint64* held = wrapper->value().number()) return *held == number;
    const QString* text = wrapper->value().text();
    return text && *text == QString::number(number);
}

}  // namespace

const QList<TagEditingPropertyID>& TagEditingFileSearch::textProperties() {
    // Built once. The order of allProperties() fixes which place in a FoldedRow belongs to which
    // property.
    static const QList<TagEditingPropertyID> properties = [] {
        QList<TagEditingPropertyID> texts;
        for (TagEditingPropertyID id : TagEditingPropertyID::allProperties()) {
            if (isStringProperty(id)) texts.append(id);
        }
        // Seven texts and the file name fill the array of 8; a longer list would push the file
        // name out of it.
        Q_ASSERT(texts.size() + 1 == int(std::tuple_size_v<FoldedRow>));
        return texts;
    }();
    return properties;
}

void TagEditingFileSearch::setQuery(const QString& query) {
    m_terms.clear();
    // The separators are escaped because a bare "-" inside brackets can denote a range.
    static const QRegularExpression separators(
        QStringLiteral("[%1]").arg(QRegularExpression::escape(kQuerySeparators)));
    // "daft-punk 128" becomes the terms "daft", "punk" and "128"; only the last also gets a
    // number.
    for (const QString& term : query.split(separators, Qt::SkipEmptyParts)) {
        bool isInteger = false;
        // Fails for "12a" and for digits beyond 64 bits; such a term is searched as text only.
        const qint64 number = term.toLongLong(&isInteger);
        m_terms.append({QStringMatcher(HVXPredicate::foldedString(term, kFoldOptions)),
                        isInteger ? std::optional(number) : std::nullopt});
    }
}

const TagEditingFileSearch::FoldedRow& TagEditingFileSearch::foldedRow(
    int sourceRow, const TagEditingFile& row) const {
    // The cache grows on demand. Growing can move the entries, so the returned reference holds
    // only until the next call or forgetRows.
    if (std::size_t(sourceRow) >= m_foldedRows.size()) m_foldedRows.resize(sourceRow + 1);
    FoldedRow& folded = m_foldedRows[sourceRow];
    const QList<TagEditingPropertyID>& properties = textProperties();
    for (qsizetype index = 0; index < qsizetype(folded.size()); ++index) {
        std::optional<FoldedText>& entry = folded[index];
        // The index after the last property, 7, stands for the file name.
        const std::optional<QString> text =
            index < properties.size() ? searchedText(row, properties[index]) : fileName(row);
        // The value is read each time and compared unfolded, so an edited row is noticed without
        // any notification; only the folding is saved.
        if (!text) {
            entry.reset();
        } else if (!entry || entry->text != *text) {
            entry = FoldedText{*text, HVXPredicate::foldedString(*text, kFoldOptions)};
        }
    }
    return folded;
}

// Terms may be met by different values: "daft 128" fits a row with the artist "Daft Punk" and the
// Bpm 128.
bool TagEditingFileSearch::matches(int sourceRow, const TagEditingFile& row) const {
    if (m_terms.isEmpty()) return true;
    const FoldedRow& texts = foldedRow(sourceRow, row);
    return std::all_of(m_terms.begin(), m_terms.end(), [&](const Term& term) {
        const bool inText = std::any_of(texts.begin(), texts.end(), [&](const auto& text) {
            return text && term.folded.indexIn(text->folded) >= 0;
        });
        // Whole numbers are compared here, not digits, so 12 does not find a Bpm of 128.
        return inText ||
               (term.number && (equalsNumber(row, TagEditingPropertyID::Energy, *term.number) ||
                                equalsNumber(row, TagEditingPropertyID::Bpm, *term.number)));
    });
}
