/*
 * Holds conditions as trees of nodes and applies them in two ways: evaluate tests values handed
 * over by a reader, and toSql writes an SQL condition with bound parameters. Nodes are filled in
 * before they are wrapped and only read afterwards, so copies of a predicate can share them. toSql
 * returns false for a tree it cannot express, such as one with a text search or case folding,
 * which leaves evaluate as the way to test it.
 */
#include "HVXPredicate.h"

#include <QDateTime>
#include <algorithm>

#include "HVXManagedObjectModel.h"

// The kind decides which fields count: a comparison uses keyPath, op, value and options; And, Or
// and Not use parts. The default kind makes a fresh node the true predicate.
struct HVXPredicate::Node {
    Kind kind = Kind::True;
    QString keyPath;
    Operator op = Operator::Equal;
    QVariant value;
    int options = 0;
    QList<HVXPredicate> parts;
};

namespace {

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// ASCII has no marks and decomposes to itself; of its characters only A to Z fold, to a to z.
QString foldedAscii(QString text, int options) {
    if (!(options & HVXPredicate::CaseInsensitive)) return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Reading through at() does not detach the string, so a text without capitals is returned
        // without copying its characters.
        const char16_t c = text.at(i).unicode();
        if (c >= u'A' && c <= u'Z') text[i] = QChar(c - u'A' + u'a');
    }
    return text;
}

QString folded(const QString& text, int options) {
    if (isAscii(text)) return foldedAscii(text, options);
    QString result = text;
    if (options & HVXPredicate::DiacriticInsensitive) {
        // Form D splits an accented letter into its base and a combining mark, which the loop
        // drops: "Café" becomes "Cafe", and case folding then gives "cafe". Other letters stay
        // decomposed, which is harmless while both sides of a comparison are folded with the same
        // options.
        const QString decomposed = text.normalized(QString::NormalizationForm_D);
        result.clear();
        result.reserve(decomposed.size());
        for (QChar c : decomposed) {
            if (c.category() != QChar::Mark_NonSpacing) result.append(c);
        }
    }
    if (options & HVXPredicate::CaseInsensitive) result = result.toCaseFolded();
    return result;
}

bool isNil(const QVariant& value) { return !value.isValid() || value.isNull(); }

// Orders two non-nil values; nullopt when they are not comparable.
std::optional<int> order(const QVariant& a, const QVariant& b, int options) {
    // One string is enough to make the comparison textual, so the number 10 orders before the
    // string "9". The checks run from string to date to bytes, and the first type found on either
    // side decides.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
        return folded(a.toString(), options).compare(folded(b.toString(), options));
    }
    if (a.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDateTime) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch();
        const qint64 y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // What remains is compared as numbers, so an integer 3 equals a double 3.0; a value that does
    // not convert makes the pair incomparable.
    bool okA = false;
    bool okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    if (!okA || !okB) return std::nullopt;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// In and Between are reduced to the simple operators by recursion; text searches and nil are
// settled next, and only then are two non-nil values ordered.
bool compareValues(const QVariant& left, HVXPredicate::Operator op, const QVariant& right,
                   int options) {
    using Op = HVXPredicate::Operator;
    if (op == Op::In) {
        const QVariantList candidates = right.toList();
        // An empty list matches nothing. A nil value does match a nil candidate, because Equal
        // holds between two nils.
        for (const QVariant& candidate : candidates) {
            if (compareValues(left, Op::Equal, candidate, options)) return true;
        }
        return false;
    }
    if (op == Op::Between) {
        const QVariantList bounds = right.toList();
        // Both bounds are included, so 3 lies between 3 and 5. A nil value or a nil bound fails,
        // since nil orders with nothing.
        if (bounds.size() != 2) return false;
        return compareValues(left, Op::GreaterOrEqual, bounds[0], options) &&
               compareValues(left, Op::LessOrEqual, bounds[1], options);
    }
    if (op == Op::Contains || op == Op::BeginsWith) {
        if (isNil(left) || isNil(right)) return false;
        const QString text = left.toString();
        // Both sides must be ASCII for the short way: the word "cafe" can match the text "Café"
        // once marks are dropped, so a single accented side sends both through folding.
        const QString word = right.toString();
        // ASCII on both sides is matched without folded copies: a filter tests every row's fields.
        if (isAscii(text) && isAscii(word)) {
            const Qt::CaseSensitivity cs =
                (options & HVXPredicate::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            return op == Op::Contains ? text.contains(word, cs) : text.startsWith(word, cs);
        }
        const QString haystack = folded(text, options);
        const QString needle = folded(word, options);
        return op == Op::Contains ? haystack.contains(needle) : haystack.startsWith(needle);
    }
    // Nil equals only nil and differs from everything else; the ordering operators are false even
    // between two nils.
    if (isNil(left) || isNil(right)) {
        const bool same = isNil(left) && isNil(right);
        if (op == Op::Equal) return same;
        if (op == Op::NotEqual) return !same;
        return false;
    }
    const std::optional<int> ordering = order(left, right, options);
    // Values that cannot be ordered count as different, so only NotEqual holds for them.
    if (!ordering) return op == Op::NotEqual;
    switch (op) {
        case Op::Equal:
            return *ordering == 0;
        case Op::NotEqual:
            return *ordering != 0;
        case Op::Less:
            return *ordering < 0;
        case Op::LessOrEqual:
            return *ordering <= 0;
        case Op::Greater:
            return *ordering > 0;
        case Op::GreaterOrEqual:
            return *ordering >= 0;
        default:
            return false;
    }
}

// The value as the store keeps it in a column.
QVariant columnValue(const QVariant& value, HVXAttributeType type) {
    if (isNil(value)) return QVariant();
    switch (type) {
        case HVXAttributeType::Date:
            // Dates become seconds with a fraction: 1500 ms gives 1.5. The divisor must be a
            // double, as an integer one would cut this to 1.
            return value.toDateTime().toMSecsSinceEpoch() / 1000.0;
        case HVXAttributeType::Boolean:
            return value.toBool() ? 1 : 0;
        default:
            return value;
    }
}

// The operators without a symbol here get an empty string; toSql deals with them before it calls
// this.
QString sqlOperator(HVXPredicate::Operator op) {
    using Op = HVXPredicate::Operator;
    switch (op) {
        case Op::Equal:
            return QStringLiteral("=");
        case Op::NotEqual:
            return QStringLiteral("<>");
        case Op::Less:
            return QStringLiteral("<");
        case Op::LessOrEqual:
            return QStringLiteral("<=");
        case Op::Greater:
            return QStringLiteral(">");
        case Op::GreaterOrEqual:
            return QStringLiteral(">=");
        default:
            return QString();
    }
}

}  // namespace

HVXPredicate::HVXPredicate() : m_node(std::make_shared<Node>()) {}
HVXPredicate::HVXPredicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}

HVXPredicate HVXPredicate::truePredicate() { return HVXPredicate(); }

HVXPredicate HVXPredicate::falsePredicate() {
    auto node = std::make_shared<Node>();
    node->kind = Kind::False;
    return HVXPredicate(node);
}

HVXPredicate HVXPredicate::compare(const QString& keyPath, Operator op, const QVariant& value,
                                   int options) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Comparison;
    node->keyPath = keyPath;
    node->op = op;
    node->value = value;
    node->options = options;
    return HVXPredicate(node);
}

// With no parts the result is true, in evaluate as in toSql.
HVXPredicate HVXPredicate::andPredicate(QList<HVXPredicate> parts) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::And;
    node->parts = std::move(parts);
    return HVXPredicate(node);
}

// With no parts the result is false, as nothing can satisfy it.
HVXPredicate HVXPredicate::orPredicate(QList<HVXPredicate> parts) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Or;
    node->parts = std::move(parts);
    return HVXPredicate(node);
}

// Holds exactly one part; evaluate and toSql take it with first() and do not check for an empty
// list.
HVXPredicate HVXPredicate::notPredicate(const HVXPredicate& part) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Not;
    node->parts = {part};
    return HVXPredicate(node);
}

// Uses the folding of the string comparisons, so two strings folded here with the same options are
// identical exactly when Equal would match them.
QString HVXPredicate::foldedString(const QString& text, int options) {
    return folded(text, options);
}

// Asks the reader for a value only when a comparison is reached. And stops at the first false part
// and Or at the first true one, so the key paths of later parts may go unread.
bool HVXPredicate::evaluate(const KeyPathReader& read) const {
    const Node& node = *m_node;
    switch (node.kind) {
        case Kind::True:
            return true;
        case Kind::False:
            return false;
        case Kind::Comparison:
            return compareValues(read(node.keyPath), node.op, node.value, node.options);
        case Kind::And:
            for (const HVXPredicate& part : node.parts) {
                if (!part.evaluate(read)) return false;
            }
            return true;
        case Kind::Or:
            for (const HVXPredicate& part : node.parts) {
                if (part.evaluate(read)) return true;
            }
            return false;
        case Kind::Not:
            // The result has two values, so Not turns the false of a nil comparison into true:
            // "not (rating > 3)" holds for a nil rating.
            return !node.parts.first().evaluate(read);
    }
    return false;
}

// Parameters are appended in the order of the question marks in the condition, and the caller has
// to bind them in that order. On false, parameters may already hold values from parts translated
// earlier, so the list must not be used.
bool HVXPredicate::toSql(const HVXEntityDescription& entity, QString* condition,
                         QVariantList* parameters) const {
    const Node& node = *m_node;
    switch (node.kind) {
        case Kind::True:
            *condition = QStringLiteral("1");
            return true;
        case Kind::False:
            *condition = QStringLiteral("0");
            return true;
        case Kind::Comparison: {
            // Only the entity's own attributes have a column to name here; a path such as
            // "song.name" or a relationship is not found among them and is refused.
            const HVXAttributeDescription* attribute = entity.attribute(node.keyPath);
            if (!attribute || attribute->type == HVXAttributeType::Transformable) return false;
            const QString column = QLatin1Char('"') + attribute->name + QLatin1Char('"');
            if (node.op == Operator::Contains || node.op == Operator::BeginsWith) return false;
            // Options ask for the folding done in memory, which the plain SQL operators below do
            // not perform.
            if (attribute->type == HVXAttributeType::String && node.options != 0) return false;
            if (node.op == Operator::In) {
                QStringList marks;
                for (const QVariant& value : node.value.toList()) {
                    // In SQL a NULL inside the list matches no row, while compareValues lets nil
                    // match nil, so such a list is left to evaluate.
                    if (isNil(value)) return false;
                    marks << QStringLiteral("?");
                    parameters->append(columnValue(value, attribute->type));
                }
                *condition = marks.isEmpty() ? QStringLiteral("0")
                                             : column + QStringLiteral(" IN (") +
                                                   marks.join(QLatin1Char(',')) + QLatin1Char(')');
                return true;
            }
            if (node.op == Operator::Between) {
                // For a NULL column BETWEEN yields NULL, and NOT around that is still NULL. IFNULL
                // turns it into 0, so the negation gives 1, as it does in memory.
                const QVariantList bounds = node.value.toList();
                if (bounds.size() != 2 || isNil(bounds[0]) || isNil(bounds[1])) return false;
                *condition = QStringLiteral("IFNULL(%1 BETWEEN ? AND ?, 0)").arg(column);
                parameters->append(columnValue(bounds[0], attribute->type));
                parameters->append(columnValue(bounds[1], attribute->type));
                return true;
            }
            // "= NULL" holds for no row in SQL, hence IS NULL and IS NOT NULL. These conditions
            // have no question mark, so no parameter may be appended.
            if (isNil(node.value)) {
                if (node.op == Operator::Equal) {
                    *condition = column + QStringLiteral(" IS NULL");
                } else if (node.op == Operator::NotEqual) {
                    *condition = column + QStringLiteral(" IS NOT NULL");
                } else {
                    *condition = QStringLiteral("0");
                }
                return true;
            }
            // Two-valued, as in memory: a NULL column differs from every value and orders
            // with none.
            *condition =
                QStringLiteral("IFNULL(%1 %2 ?, %3)")
                    .arg(column, sqlOperator(node.op),
                         node.op == Operator::NotEqual ? QStringLiteral("1") : QStringLiteral("0"));
            // Bound in the form the column holds, so that a date is compared as a number of
            // seconds with a number of seconds.
            parameters->append(columnValue(node.value, attribute->type));
            return true;
        }
        case Kind::And:
        case Kind::Or: {
            // Joining no pieces would leave an empty condition, which is not valid SQL.
            if (node.parts.isEmpty()) {
                *condition = node.kind == Kind::And ? QStringLiteral("1") : QStringLiteral("0");
                return true;
            }
            QStringList pieces;
            // Each part appends its own parameters as it is translated, which keeps them in step
            // with the text: "rating > 3" and "plays between 1 and 9" give 3, 1, 9. One refused
            // part refuses the whole group.
            for (const HVXPredicate& part : node.parts) {
                QString piece;
                if (!part.toSql(entity, &piece, parameters)) return false;
                // AND binds tighter than OR in SQL, so without the parentheses an Or nested in an
                // And would be regrouped.
                pieces << QLatin1Char('(') + piece + QLatin1Char(')');
            }
            *condition = pieces.join(node.kind == Kind::And ? QStringLiteral(" AND ")
                                                            : QStringLiteral(" OR "));
            return true;
        }
        case Kind::Not: {
            QString piece;
            // The piece may itself be a chain of AND or OR; in parentheses NOT covers all of it
            // and not just its first term.
            if (!node.parts.first().toSql(entity, &piece, parameters)) return false;
            *condition = QStringLiteral("NOT (") + piece + QLatin1Char(')');
            return true;
        }
    }
    return false;
}
