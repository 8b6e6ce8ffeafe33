#pragma once
/*
 * A small predicate: comparisons of a key path with a constant, nil tests, IN, BETWEEN, CONTAINS
 * and BEGINSWITH (with case- and diacritic-insensitive options), combined with AND, OR and NOT.
 *
 * It evaluates against any object through a key-path reader, and compiles to an SQL condition
 * over an entity's columns with every constant bound as a parameter, never spliced into the SQL
 * text. A predicate that names keys without columns, or string tests with options, does not
 * compile; fetches then filter in memory.
 */
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

class HVXEntityDescription;

class HVXPredicate {
public:
    enum class Operator {
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        In,        // value is a QVariantList
        Contains,  // substring of a string value
        BeginsWith,
        Between,  // value is a QVariantList of lower and upper bound, both included
    };
    enum Option { CaseInsensitive = 1, DiacriticInsensitive = 2 };

    using KeyPathReader = std::function<QVariant(const QString& keyPath)>;

    // TRUEPREDICATE
    HVXPredicate();
    static HVXPredicate truePredicate();
    static HVXPredicate falsePredicate();
    // keyPath <op> value; an invalid QVariant is nil ("analysisDate == nil").
    static HVXPredicate compare(const QString& keyPath, Operator op, const QVariant& value,
                                int options = 0);
    static HVXPredicate andPredicate(QList<HVXPredicate> parts);
    static HVXPredicate orPredicate(QList<HVXPredicate> parts);
    static HVXPredicate notPredicate(const HVXPredicate& part);

    bool evaluate(const KeyPathReader& read) const;
    // The text as string tests with these options compare it, for callers that keep folded texts
    // to test many times: canonically decomposed without non-spacing marks
    // (DiacriticInsensitive), then case-folded (CaseInsensitive).
    static QString foldedString(const QString& text, int options);
    // True with the condition and its parameters when every part maps to the entity's columns.
    bool toSql(const HVXEntityDescription& entity, QString* condition,
               QVariantList* parameters) const;

private:
    enum class Kind { True, False, Comparison, And, Or, Not };
    struct Node;
    explicit HVXPredicate(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> m_node;
};
