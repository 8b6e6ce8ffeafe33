#pragma once
/*
 * HVXTempoFieldFormatter: the tempo field of the song information panel. The field's value is
 * the typed text itself; while typing, only a whole tempo below 1000 written in ASCII digits
 * without a leading zero is let through ("", "0", "128" and "999" pass; "0128", "00", "1000",
 * "12.5", "-5" and " 90" do not). As a validator it answers Acceptable or Invalid, never
 * Intermediate, and never changes the text.
 */
#include <QString>
#include <QValidator>
#include <QVariant>

class HVXTempoFieldFormatter : public QValidator {
    Q_OBJECT
public:
    explicit HVXTempoFieldFormatter(QObject* parent = nullptr);

    QString stringForObjectValue(const QVariant& value) const;
    // Stores the text itself as the value; never fails.
    bool getObjectValue(QVariant* objectValue, const QString& string) const;
    bool isPartialStringValid(const QString& partialString) const;

    State validate(QString& input, int& position) const override;
};
