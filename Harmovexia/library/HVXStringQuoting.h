#pragma once
/*
 * Quoting of texts for the CSV export and for XML: the quoting half of the string helpers next to
 * HVXStringComparing. Pure functions, callable from any thread; every result is a string.
 */
#include <QString>

// The text as one CSV field: with a double quote in it, every double quote doubled and the whole
// enclosed in double quotes; else, with a comma or a line feed, enclosed as it is; else unchanged.
// A carriage return alone does not cause quoting.
QString HVXCSVString(const QString& text);
// The text with "&", "<", ">", the double quote and "'" escaped as entities. Characters that XML
// 1.0 forbids even as references (C0 controls other than tab, line feed and carriage return;
// U+FFFE, U+FFFF) are dropped, so the result always fits into a well-formed document.
QString HVXXMLString(const QString& text);
// The character an entity name ("amp", "lt", "gt", "quot", "apos", compared exactly, without "&"
// and ";") stands for; any other argument comes back as it is.
QString HVXStringWithXMLString(const QString& entityName);
