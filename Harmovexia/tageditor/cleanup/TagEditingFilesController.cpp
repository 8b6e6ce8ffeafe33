#include "TagEditingFilesController.h"

#include <QHash>
#include <QRegularExpression>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "TagCleanupFindReplaceProcessor.h"

namespace {

const QString kQuerySeparators = QStringLiteral(" -");

QString keyPath(TagEditingPropertyID id) { return id.lowercasingFirstLetter() + ".value"; }

std::optional<TagEditingPropertyID> propertyOfKeyPath(const QString& path) {
    static const QHash<QString, TagEditingPropertyID> properties = [] {
        QHash<QString, TagEditingPropertyID> byPath;
        for (TagEditingPropertyID id : TagEditingPropertyID::allProperties())
            byPath.insert(keyPath(id), id);
        return byPath;
    }();
    const auto found = properties.constFind(path);
    if (found == properties.constEnd()) return std::nullopt;
    return *found;
}

QVariant searchableValue(const TagEditingValue& value) {
    if (const QString* text = value.text()) return *text;
    if (const qint64* number = value.number()) return *number;
    return {};
}

HVXPredicate searchPredicate(const QString& term, TagEditingPropertyID id) {
    if (isStringProperty(id)) {
        return HVXPredicate::compare(
            keyPath(id), HVXPredicate::Operator::Contains, term,
            HVXPredicate::CaseInsensitive | HVXPredicate::DiacriticInsensitive);
    }
    if (id != TagEditingPropertyID::Energy && id != TagEditingPropertyID::Bpm)
        return HVXPredicate::falsePredicate();
    bool isInteger = false;
    const qint64 number = term.toLongLong(&isInteger);
    return isInteger ? HVXPredicate::compare(keyPath(id), HVXPredicate::Operator::Equal, number)
                     : HVXPredicate::falsePredicate();
}

QList<TagEditingPropertyID> propertiesWithWrappers(const TagEditingFile& row) {
    QList<TagEditingPropertyID> properties;
    for (TagEditingPropertyID id : TagEditingPropertyID::allProperties()) {
        if (row.wrapper(id)) properties.append(id);
    }
    return properties;
}

void revertToOriginals(const TagEditingFile& row) {
    for (const auto& wrapper : row.allWrappers()) {
        wrapper->setValue(wrapper->originalValue());
        wrapper->setHasChanged(false);
        if (wrapper->changeObserver()) wrapper->changeObserver()();
    }
}

}  // namespace

TagEditingFilesController::TagEditingFilesController(TagEditingDataSongsController* songsController,
                                                     QObject* parent)
    : QSortFilterProxyModel(parent) {
    setDataSongsController(songsController);
}

void TagEditingFilesController::setDataSongsController(
    TagEditingDataSongsController* songsController) {
    m_songsController = songsController;
    setSourceModel(songsController);
}

std::shared_ptr<TagEditingFile> TagEditingFilesController::fileAtSourceRow(int sourceRow) const {
    if (!m_songsController) return nullptr;
    const HVXTagEditingFileWrapperArray& files = m_songsController->tagEditingFiles();
    return sourceRow >= 0 && sourceRow < files.count() ? files[sourceRow] : nullptr;
}

TagCleanupFiles TagEditingFilesController::content() const {
    TagCleanupFiles files;
    if (!m_songsController) return files;
    const HVXTagEditingFileWrapperArray& rows = m_songsController->tagEditingFiles();
    files.reserve(std::size_t(rows.count()));
    for (qsizetype row = 0; row < rows.count(); ++row) files.push_back(rows[row]);
    return files;
}

TagCleanupFiles TagEditingFilesController::arrangedObjects() const {
    TagCleanupFiles files;
    files.reserve(std::size_t(rowCount()));
    for (int row = 0; row < rowCount(); ++row) {
        if (auto file = fileAtSourceRow(mapToSource(index(row, 0)).row())) files.push_back(file);
    }
    return files;
}

bool TagEditingFilesController::saveChanges(HVXError* error) {
    QList<HVXError> failures;
    bool anyRowStillChanged = false;
    for (const auto& row : content()) {
        if (!row->hasChanges()) continue;
        HVXError failure;
        if (!row->saveChanges(&failure)) failures.append(failure);
        anyRowStillChanged = anyRowStillChanged || row->hasChanges();
    }
    if (!failures.isEmpty()) {
        HVXError::set(error, tagCleanupError(TagCleanupError::saveFailed, {}, failures));
        return false;
    }
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    registry.setHasChanges(anyRowStillChanged);
    registry.postChange(ChangeRegistry::ChangeKind::saved, nullptr, {});
    return true;
}

void TagEditingFilesController::revertChanges() {
    for (const auto& row : content()) revertToOriginals(*row);
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    const TagCleanupFiles arranged = arrangedObjects();
    for (std::size_t position = 0; position < arranged.size(); ++position) {
        const QList<TagEditingPropertyID> properties = propertiesWithWrappers(*arranged[position]);
        if (properties.isEmpty()) continue;
        registry.postChange(ChangeRegistry::ChangeKind::reverted, arranged[position].get(),
                            properties, qint64(position));
    }
    registry.setHasChanges(false);
    registry.postChange(ChangeRegistry::ChangeKind::reverted, nullptr, {});
}

std::shared_ptr<HVXProgress> TagEditingFilesController::trim(const TagCleanupProperties& properties,
                                                             Completion completion) {
    auto processor = std::make_shared<SpaceStrippingProcessor>(arrangedObjects(), properties);
    processor->run([completion = std::move(completion),
                    filesController = QPointer(this)](qint64 numberOfChanges) {
        cleanupCompletion(numberOfChanges, completion, filesController);
    });
    return processor->progress();
}

void TagEditingFilesController::cleanupCompletion(
    qint64 numberOfChanges, const Completion& completion,
    const QPointer<TagEditingFilesController>& filesController) {
    if (numberOfChanges != 0) {
        ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
        registry.setHasChanges(true);
        registry.postChange(ChangeRegistry::ChangeKind::made, nullptr, {});
    }
    if (completion) completion(numberOfChanges);
    if (filesController) filesController->rearrangeObjects();
}

void TagEditingFilesController::updateSearchPredicate(const QString& query) {
    if (query.isEmpty()) {
        m_filterPredicate.reset();
    } else {
        QList<HVXPredicate> terms;
        for (const QString& term : query.split(QRegularExpression(QStringLiteral("[%1]").arg(
                                                   QRegularExpression::escape(kQuerySeparators))),
                                               Qt::SkipEmptyParts)) {
            QList<HVXPredicate> properties;
            for (TagEditingPropertyID id : TagEditingPropertyID::allProperties())
                properties.append(searchPredicate(term, id));
            terms.append(HVXPredicate::orPredicate(properties));
        }
        m_filterPredicate = HVXPredicate::andPredicate(terms);
    }
    invalidateFilter();
}

bool TagEditingFilesController::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!m_filterPredicate) return true;
    const std::shared_ptr<TagEditingFile> row = fileAtSourceRow(sourceRow);
    if (!row) return false;
    return m_filterPredicate->evaluate([&row](const QString& path) {
        const std::optional<TagEditingPropertyID> id = propertyOfKeyPath(path);
        const auto wrapper = id ? row->wrapper(*id) : nullptr;
        return wrapper ? searchableValue(wrapper->value()) : QVariant();
    });
}
