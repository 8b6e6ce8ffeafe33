#pragma once
/*
 * One-way value transformers that turn stored song values into the texts table columns and
 * panels show. transformedValue() gives a QString, or an invalid QVariant for none; only number
 * values (not texts or booleans) are transformed. Columns find them by class name through
 * valueTransformerForName(). Stateless; any thread.
 * - HVXTagYearTransformer: a whole number above 0 as decimal text ("1999").
 * - HVXBitrateTransformer: bits per second as "<k> kbps", k = bitrate / 1000 rounded half away
 *   from zero, when k > 0.
 * - HVXVolumeTransformer: decibels with one fraction digit in the current locale plus " dB",
 *   rounded half to even on the shortest decimal form of the number (-7.25 gives -7.2 dB); none
 *   for infinities and NaN.
 */
#include <QMetaType>
#include <QString>
#include <QVariant>

class HVXValueTransformer {
public:
    virtual ~HVXValueTransformer() = default;

    virtual QVariant transformedValue(const QVariant& value) const = 0;

    static QMetaType transformedValueClass() { return QMetaType::fromType<QString>(); }
    static bool allowsReverseTransformation() { return false; }

    // The shared transformer of that class name, or null.
    static const HVXValueTransformer* valueTransformerForName(const QString& name);
};

class HVXTagYearTransformer : public HVXValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

class HVXBitrateTransformer : public HVXValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

class HVXVolumeTransformer : public HVXValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};
