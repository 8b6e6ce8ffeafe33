/*
 * Checks the Between, Contains and BeginsWith comparisons of HVXPredicate on fixed values, and the
 * SQL made from Between. Evaluation gets its value through a reader function, so it needs no
 * managed object; the SQL check takes the Song entity from the shared test model.
 */
#include <gtest/gtest.h>

#include "platform/managedobjects/HVXPredicate.h"
#include "platform/managedobjects/tests/HVXTestModel.h"

namespace {

using Op = HVXPredicate::Operator;

// Returns its own copy of the value whatever key path is asked for, so the text tests pass names
// through it too.
HVXPredicate::KeyPathReader reading(const QVariant& tempo) {
    return [tempo](const QString&) { return tempo; };
}

}  // namespace

TEST(HVXPredicate, BetweenIncludesBothBoundsInMemoryAndInSql) {
    const HVXPredicate range =
        HVXPredicate::compare(QStringLiteral("tempo"), Op::Between, QVariantList{127.5, 128.499});
    // 128.5 fails because the upper bound is 128.499, and a null value lies in no range.
    const struct {
        QVariant tempo;
        bool expected;
    } rows[] = {{127.5, true},   {128.0, true},  {128.499, true},
                {127.49, false}, {128.5, false}, {QVariant(), false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tempo.toString().toStdString());
        EXPECT_EQ(range.evaluate(reading(row.tempo)), row.expected);
    }

    const auto model = HVXMakeTestModel();
    QString condition;
    QVariantList parameters;
    ASSERT_TRUE(range.toSql(*model->entity(QStringLiteral("Song")), &condition, &parameters));
    // BETWEEN yields NULL for a NULL tempo; IFNULL makes that 0, which agrees with the null row
    // above.
    EXPECT_EQ(condition, QStringLiteral("IFNULL(\"tempo\" BETWEEN ? AND ?, 0)"));
    EXPECT_EQ(parameters, (QVariantList{127.5, 128.499}));
}

TEST(HVXPredicate, BetweenWithoutTwoBoundsMatchesNothing) {
    // Neither a list of one nor a bare number gives two bounds. The value read equals the list's
    // only bound, and still must not match.
    for (const QVariant& bounds : {QVariant(QVariantList{1.0}), QVariant(2.0)}) {
        EXPECT_FALSE(HVXPredicate::compare(QStringLiteral("tempo"), Op::Between, bounds)
                         .evaluate(reading(1.0)));
    }
}

TEST(HVXPredicate, ContainsIgnoringCaseAndMarksMatchesDecomposedText) {
    const HVXPredicate word =
        HVXPredicate::compare(QStringLiteral("name"), Op::Contains, QStringLiteral("cafe"),
                              HVXPredicate::CaseInsensitive | HVXPredicate::DiacriticInsensitive);
    // The second name writes é as e plus the combining accent U+0301. In the third, the match
    // follows ß, whose full case folding is two letters, ss.
    for (const QString& name : {QStringLiteral("CAFÉ del Mar"), QStringLiteral("Cafe\u0301"),
                                QStringLiteral("straße cafe")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(word.evaluate(reading(name)));
    }
    EXPECT_FALSE(word.evaluate(reading(QStringLiteral("caff"))));
}

TEST(HVXPredicate, ContainsFoldsOnlyWhatItsOptionsSay) {
    const int both = HVXPredicate::CaseInsensitive | HVXPredicate::DiacriticInsensitive;
    // The bracket rows catch folding by a single bit: [ is 0x5B and { is 0x7B, 0x20 apart just
    // like A and a, yet they are different characters. An empty set of options, 0, compares
    // exactly.
    const struct {
        const char* text;
        const char* word;
        int options;
        bool expected;
    } rows[] = {
        {"Deep HOUSE", "house", HVXPredicate::CaseInsensitive, true},
        {"Deep HOUSE", "house", 0, false},
        {"Deep House", "House", 0, true},
        {"Deep HOUSE", "usE", HVXPredicate::CaseInsensitive, true},
        {"Deep", "deep house", HVXPredicate::CaseInsensitive, false},
        {"[Mix] @ Z_z", "[mix] @ z_z", HVXPredicate::CaseInsensitive, true},
        {"[Mix] @ Z_z", "{mix} ` z_z", both, false},
        {"Café", "cafe", HVXPredicate::CaseInsensitive, false},
        {"Café", "cafe", HVXPredicate::DiacriticInsensitive, false},
        {"Café", "Cafe", HVXPredicate::DiacriticInsensitive, true},
        {"CAFÉ", "café", both, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + row.word);
        const HVXPredicate word = HVXPredicate::compare(QStringLiteral("name"), Op::Contains,
                                                        QString::fromUtf8(row.word), row.options);
        EXPECT_EQ(word.evaluate(reading(QString::fromUtf8(row.text))), row.expected);
    }
    // The first row names std::tuple so that the element type can be deduced for the others.
    // "house" fails because it stands inside the text, not at its start.
    for (const auto& [text, start, expected] : {std::tuple{"Deep HOUSE", "deep h", true},
                                                {"Deep House", "house", false},
                                                {"[Mix] x", "{mix}", false},
                                                {"Ébène", "ebe", true}}) {
        SCOPED_TRACE(std::string(text) + " begins with " + start);
        const HVXPredicate begins = HVXPredicate::compare(QStringLiteral("name"), Op::BeginsWith,
                                                          QString::fromUtf8(start), both);
        EXPECT_EQ(begins.evaluate(reading(QString::fromUtf8(text))), expected);
    }
}
