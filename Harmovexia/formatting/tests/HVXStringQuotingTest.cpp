/*
 * Checks three text conversions: quoting a CSV field, escaping text for XML, and turning the name
 * of an XML entity back into its character. Each test hands a table of inputs and expected outputs
 * to one shared loop, which calls the function under test.
 */
#include <gtest/gtest.h>

#include "Harmovexia/formatting/HVXStringQuoting.h"

namespace {

struct Case {
    QString text;
    QString expected;
};

// Takes a plain function pointer, so a function tested here must have exactly this signature.
void expectAll(const std::initializer_list<Case>& cases, QString (*function)(const QString&)) {
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(function(row.text), row.expected);
    }
}

}  // namespace

// Quotes are added only for a comma, a quote or a line break, and inner quotes are doubled. For
// ="x" the apostrophe comes first, giving '="x", and the quotes in that text are then doubled and
// the whole enclosed.
TEST(HVXStringQuoting, CSVString) {
    expectAll(
        {
            {"", ""},
            {"plain text", "plain text"},
            {"Artist, The", "\"Artist, The\""},
            {"two\nlines", "\"two\nlines\""},
            {"carriage\rreturn", "\"carriage\rreturn\""},
            {"say \"hi\", then go", "\"say \"\"hi\"\", then go\""},
            {"\"", "\"\"\"\""},
            {"12\" Mix", "\"12\"\" Mix\""},
            // Formula starts are shown, not run; quoting follows on the guarded text.
            {"=SUM(1)", "'=SUM(1)"},
            {"+1", "'+1"},
            {"-80s", "'-80s"},
            {"@here", "'@here"},
            {"=A1,B1", "\"'=A1,B1\""},
            {"=\"x\"", "\"'=\"\"x\"\"\""},
            {"a=b", "a=b"},
        },
        HVXCSVString);
}

// Existing entities are not recognised: "&amp;" becomes "&amp;amp;", so escaping a text twice
// changes it twice.
TEST(HVXStringQuoting, XMLString) {
    expectAll(
        {
            {"", ""},
            {"Rock & Roll's", "Rock &amp; Roll&apos;s"},
            {"&amp;", "&amp;amp;"},
            {"<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;"},
            {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
            // Characters no XML 1.0 document may hold are dropped.
            {QString("bell") + QChar(0x07) + QChar(0x00) + "end" + QChar(0xFFFE), "bellend"},
            {QString::fromUtf8("Beyonc\u00e9 \u2013 \u266b"),
             QString::fromUtf8("Beyonc\u00e9 \u2013 \u266b")},
        },
        HVXXMLString);
}

// The input is the bare name, without ampersand and semicolon. Names are case-sensitive, and
// anything unknown comes back as it was.
TEST(HVXStringQuoting, StringWithXMLString) {
    expectAll(
        {
            {"amp", "&"},
            {"lt", "<"},
            {"gt", ">"},
            {"quot", "\""},
            {"apos", "'"},
            {"&amp;", "&amp;"},
            {"AMP", "AMP"},
            {"amp;", "amp;"},
            {"", ""},
        },
        HVXStringWithXMLString);
}
