/*
 * Quotes texts for CSV and XML, and turns a single entity name back into its character. The order
 * of steps matters in both directions of quoting: the CSV apostrophe is added before the field is
 * enclosed, and XML drops forbidden characters before it escapes.
 */
#include "HVXStringQuoting.h"

namespace {

// Looks at single UTF-16 units, so the halves of a surrogate pair pass unchanged.
bool isForbiddenInXML(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x20) return u != u'\t' && u != u'\n' && u != u'\r';
    return u == 0xFFFE || u == 0xFFFF;
}

}  // namespace

QString HVXCSVString(const QString& text) {
    const QChar quote = QLatin1Char('"');
    const bool formula = !text.isEmpty() && QStringView(u"=+-@").contains(text.front());
    // The apostrophe ends up inside the quotes: -5,0 becomes "'-5,0".
    QString field = formula ? QLatin1Char('\'') + text : text;
    if (field.contains(quote)) {
        // Doubling comes before the outer quotes are added, or those would be doubled too.
        field.replace(quote, QStringLiteral("\"\""));
        return quote + field + quote;
    }
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n')) ||
        field.contains(QLatin1Char('\r'))) {
        return quote + field + quote;
    }
    return field;
}

QString HVXXMLString(const QString& text) {
    QString escaped = text;
    escaped.removeIf(isForbiddenInXML);
    // The ampersand goes first so the entities added afterwards are not escaped again.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return escaped;
}

QString HVXStringWithXMLString(const QString& entityName) {
    struct Entity {
        const char* name;
        char16_t character;
    };
    static constexpr Entity kEntities[] = {
        {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''},
    };
    for (const Entity& entity : kEntities) {
        if (entityName == QLatin1String(entity.name)) return QString(QChar(entity.character));
    }
    return entityName;
}
