#pragma once
// Rows of the clean-up tests: rows without a song whose wrappers hold given values, and a run of
// a processor to its completion.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupProcessingOperation.h"

using PropertyID = TagEditingPropertyID;

inline const TagCleanupProperties kTextProperties = {
    PropertyID::Title,          PropertyID::Artist,   PropertyID::Album, PropertyID::Genre,
    PropertyID::PrimaryComment, PropertyID::Grouping, PropertyID::Key};

inline TagEditingFile::WrapperPointer unchangedWrapper(PropertyID id,
                                                       const TagEditingValue& value) {
    return std::make_shared<TagEditingRevertableWrapper>(value, value, false, id, nullptr);
}

inline std::shared_ptr<TagEditingFile> rowWith(
    std::initializer_list<std::pair<PropertyID, TagEditingValue>> values) {
    auto row = TagEditingFile::withDataSong(nullptr);
    for (const auto& [id, value] : values) row->setWrapper(id, unchangedWrapper(id, value));
    return row;
}

inline std::shared_ptr<TagEditingFile> rowWithTitle(const QString& title) {
    return rowWith({{PropertyID::Title, TagEditingValue::text(title)}});
}

inline QString textOf(const std::shared_ptr<TagEditingFile>& row, PropertyID id) {
    const auto wrapper = row->wrapper(id);
    return wrapper && wrapper->value().text() ? *wrapper->value().text() : QStringLiteral("<none>");
}

// Runs the processor and the event loop until its completion; the count, or none after the time
// limit. The caller's reference is dropped right after run().
inline std::optional<qint64> runToCompletion(std::shared_ptr<TagCleanupProcessor> processor) {
    std::optional<qint64> count;
    processor->run([&count](qint64 changes) { count = changes; });
    processor.reset();
    QElapsedTimer timer;
    timer.start();
    while (!count && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return count;
}
