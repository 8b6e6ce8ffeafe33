#pragma once
/*
 * HVXTempoFormatter: a song's tempo as the library shows it.
 *
 * - displayedValueForTempo folds a tempo into the user's tempo range. With "adjust tempo" on, a
 *   tempo below "tempo minimum" is doubled until it is not, then one above "tempo maximum"
 *   halved until it is not; 0 stays 0 and, with the setting off, every tempo stays as it is.
 *   Tempos that are not positive and finite are not folded, a minimum that is not positive
 *   doubles nothing and a maximum below 1 halves nothing, so the loops always end.
 * - stringForObjectValue prints the folded tempo of a number (or a string holding one) with the
 *   0, 1 or 2 decimals of "tempo precision", after rounding half away from zero in single
 *   precision; a tempo of 0 prints as the empty text. The text never depends on the locale.
 *   Any other precision shows the value's plain text and is logged once per value.
 * - Settings are read at each call, so a changed setting shows at the next redraw. Calls come on
 *   the main thread; the analysis pipeline folds on its own thread, which reads settings only.
 */
#include <QString>
#include <QVariant>
#include <optional>

class HVXTempoFormatter {
public:
    virtual ~HVXTempoFormatter() = default;

    static HVXTempoFormatter& sharedFormatter();

    float displayedValueForTempo(float tempo) const;
    virtual QString stringForObjectValue(const QVariant& value) const;

protected:
    // "tempo precision" when it is 0, 1 or 2; otherwise the value is logged and nothing returned.
    static std::optional<int> tempoPrecision();
    // What a value prints as when the precision is unsupported: a string as it is, a number as
    // its shortest plain text.
    static QString plainStringValue(const QVariant& value);
};
