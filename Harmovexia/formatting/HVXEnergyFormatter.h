#pragma once
/*
 * HVXEnergyFormatter: an energy level as the library shows it. The value (a number, or a string
 * holding one) is rounded half away from zero; levels 1 to 10 print as their number, anything
 * else (0, negative, above 10, not a number) as the empty text.
 */
#include <QString>
#include <QVariant>

class HVXEnergyFormatter {
public:
    static HVXEnergyFormatter& sharedFormatter();

    QString stringForObjectValue(const QVariant& value) const;
};
