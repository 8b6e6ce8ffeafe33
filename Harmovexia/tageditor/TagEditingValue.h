#pragma once
/*
 * TagEditingValue: one value of a tag editor field, of one of six kinds: nothing, text, whole
 * number, boolean, image or list of comments. Booleans never read as numbers nor numbers as
 * booleans. Readers test the kind they expect (the pointer accessors answer null for any other
 * kind) and treat an unexpected kind like nothing.
 *
 * - wholeNumberReading: a number gives itself; a text the integer it begins with (leading white
 *   space skipped, an optional sign, then digits; 0 when it does not begin with one); any other
 *   kind 0.
 * - compare orders nothing first, then by kind in the order above; texts by their code points,
 *   numbers and booleans by value, comment lists by length; images compare as same.
 * - Equality compares kind and content; comments compare by all their fields.
 */
#include <QImage>
#include <QList>
#include <QString>
#include <compare>
#include <variant>

#include "tags/HVXTagComment.h"

using TagEditingComments = QList<HVXTagComment>;

class TagEditingValue {
public:
    using Storage = std::variant<std::monostate, QString, qint64, bool, QImage, TagEditingComments>;

    TagEditingValue() = default;
    static TagEditingValue text(const QString& text) { return TagEditingValue(Storage(text)); }
    // A null text (an absent field) is nothing.
    static TagEditingValue textOrNothing(const QString& text);
    static TagEditingValue number(qint64 number) { return TagEditingValue(Storage(number)); }
    static TagEditingValue boolean(bool flag) { return TagEditingValue(Storage(flag)); }
    static TagEditingValue image(const QImage& image) { return TagEditingValue(Storage(image)); }
    static TagEditingValue comments(const TagEditingComments& comments) {
        return TagEditingValue(Storage(comments));
    }

    bool isNothing() const { return std::holds_alternative<std::monostate>(m_storage); }
    const QString* text() const { return std::get_if<QString>(&m_storage); }
    const qint64* number() const { return std::get_if<qint64>(&m_storage); }
    const bool* boolean() const { return std::get_if<bool>(&m_storage); }
    // A null image is not an image.
    const QImage* image() const;
    const TagEditingComments* comments() const {
        return std::get_if<TagEditingComments>(&m_storage);
    }
    const Storage& storage() const { return m_storage; }

    // The text, or a null text for any other kind.
    QString textOrNull() const { return text() ? *text() : QString(); }
    qint64 wholeNumberReading() const;

    std::weak_ordering compare(const TagEditingValue& other) const;
    bool operator==(const TagEditingValue& other) const;

private:
    explicit TagEditingValue(Storage storage) : m_storage(std::move(storage)) {}

    Storage m_storage;
};
