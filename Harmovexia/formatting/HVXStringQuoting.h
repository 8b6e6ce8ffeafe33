#pragma once
/*
 * Quoting of texts for the CSV export and for XML: the quoting half of the string helpers next to
 * HVXStringComparing. Pure functions, callable from any thread; every result is a string.
 */
#include <QString>

// The text as one CSV field. A text starting with "=", "+", "-" or "@" first gets an apostrophe
// in front, so spreadsheets show it rather than run it as a formula. Then, with a double quote in
// it, every double quote is doubled and the whole enclosed in double quotes; else, with a comma,
// a line feed or a carriage return, it is enclosed as it is; else unchanged.
QString HVXCSVString(const QString& text);
// The text with "&", "<", ">", the double quote and "'" escaped as entities. Characters that XML
// 1.0 forbids even as references (C0 controls other than tab, line feed and carriage return;
// U+FFFE, U+FFFF) are dropped, so the result always fits into a well-formed document.
QString HVXXMLString(const QString& text);
// The character an entity name ("amp", "lt", "gt", "quot", "apos", compared exactly, without "&"
// and ";") stands for; any other argument comes back as it is.
QString HVXStringWithXMLString(const QString& entityName);
