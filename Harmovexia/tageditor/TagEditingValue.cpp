/*
 * Implements the readings, ordering and equality of a variant that holds one field value. Ordering
 * and equality both look at the held kind first and reach the contents only when the kinds agree.
 * The two can differ: lists of comments and images may order as equivalent and still be unequal.
 */
#include "TagEditingValue.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

bool sameComment(const HVXTagComment& a, const HVXTagComment& b) {
    return a.description() == b.description() && a.isPrimary() == b.isPrimary() &&
           a.v1CommentMatchesv2Comment() == b.v1CommentMatchesv2Comment();
}

template <class T>
std::weak_ordering ordering(const T& a, const T& b) {
    return a < b ? std::weak_ordering::less
                 : (b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

}  // namespace

TagEditingValue TagEditingValue::textOrNothing(const QString& text) {
    // An empty but non-null text stays a text, which keeps a present, empty field apart from an
    // absent one.
    return text.isNull() ? TagEditingValue() : TagEditingValue::text(text);
}

const QImage* TagEditingValue::image() const {
    const QImage* held = std::get_if<QImage>(&m_storage);
    return held && !held->isNull() ? held : nullptr;
}

qint64 TagEditingValue::wholeNumberReading() const {
    if (const qint64* held = number()) return *held;
    const QString* held = text();
    if (!held) return 0;
    qsizetype at = 0;
    while (at < held->size() && held->at(at).isSpace()) ++at;
    // The sign is noted before it is skipped and applied at the end: " -12abc" gives -12, while
    // "-" alone has no digits and gives 0.
    const bool negative = at < held->size() && held->at(at) == u'-';
    if (at < held->size() && (held->at(at) == u'-' || held->at(at) == u'+')) ++at;
    qint64 result = 0;
    for (; at < held->size() && held->at(at) >= u'0' && held->at(at) <= u'9'; ++at) {
        // The limit is tested before multiplying. With 922337203685477580 read so far, a 7 still
        // fits and gives the largest qint64, while an 8 saturates.
        const int digit = held->at(at).unicode() - u'0';
        // Saturates rather than overflows on absurdly long digit runs.
        if (result > (std::numeric_limits<qint64>::max() - digit) / 10) {
            result = std::numeric_limits<qint64>::max();
            break;
        }
        result = result * 10 + digit;
    }
    // Negating cannot overflow, since result lies between 0 and the largest qint64.
    return negative ? -result : result;
}

std::weak_ordering TagEditingValue::compare(const TagEditingValue& other) const {
    if (m_storage.index() != other.m_storage.index()) {
        return ordering(m_storage.index(), other.m_storage.index());
    }
    // Both sides hold the same kind from here on, so the pointers taken from other are not null.
    if (const QString* held = text()) return ordering(held->compare(*other.text()), 0);
    if (const qint64* held = number()) return ordering(*held, *other.number());
    if (const bool* held = boolean()) return ordering(*held, *other.boolean());
    if (const TagEditingComments* held = comments()) {
        return ordering(held->size(), other.comments()->size());
    }
    // Reached by two nothings or two images.
    return std::weak_ordering::equivalent;
}

bool TagEditingValue::operator==(const TagEditingValue& other) const {
    if (m_storage.index() != other.m_storage.index()) return false;
    return std::visit(
        [&other](const auto& held) {
            using Kind = std::decay_t<decltype(held)>;
            const Kind& theirs = std::get<Kind>(other.m_storage);
            if constexpr (std::is_same_v<Kind, TagEditingComments>) {
                // Passing both end iterators makes lists of different lengths unequal instead of
                // reading past the shorter one.
                return std::equal(held.begin(), held.end(), theirs.begin(), theirs.end(),
                                  sameComment);
            } else {
                return held == theirs;
            }
        },
        m_storage);
}
