#pragma once
/*
 * HVXTempoFormatter: folds a tempo into the user's tempo range. With "adjust tempo" on, a tempo
 * below "tempo minimum" is doubled until it is not, then one above "tempo maximum" halved until
 * it is not; 0 stays 0 and, with the setting off, every tempo stays as it is. Settings are read
 * at each call. Tempos that are not positive and finite, and ranges with a minimum that is not
 * positive or a maximum below 1, are not folded, so the loops always end.
 */

class HVXTempoFormatter {
public:
    static HVXTempoFormatter& sharedFormatter();

    float displayedValueForTempo(float tempo) const;
};
