#include "HVXArrayController.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace {

bool isNil(const QVariant& value) { return !value.isValid() || value.isNull(); }

// Nil first; texts case-insensitively; otherwise as Qt orders the values.
int compareValues(const QVariant& left, const QVariant& right) {
    if (isNil(left) || isNil(right)) return int(isNil(right)) - int(isNil(left));
    if (left.typeId() == QMetaType::QString && right.typeId() == QMetaType::QString) {
        return left.toString().compare(right.toString(), Qt::CaseInsensitive);
    }
    const QPartialOrdering order = QVariant::compare(left, right);
    if (order == QPartialOrdering::Less) return -1;
    if (order == QPartialOrdering::Greater) return 1;
    return 0;
}

}  // namespace

HVXArrayController::HVXArrayController(QObject* parent)
    : QObject(parent), m_reader(&HVXArrayController::readProperty) {}

QVariant HVXArrayController::readProperty(const QObject& object, const QString& keyPath) {
    const QObject* current = &object;
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!current) return QVariant();
        const QVariant value = current->property(keys[i].toUtf8().constData());
        if (i + 1 == keys.size()) return value;
        current = value.value<QObject*>();
    }
    return QVariant();
}

void HVXArrayController::setKeyPathReader(KeyPathReader reader) {
    m_reader = std::move(reader);
    rearrangeObjects();
}

QVariant HVXArrayController::value(const QObject& object, const QString& keyPath) const {
    return m_reader(object, keyPath);
}

void HVXArrayController::setContent(QList<Object> content) {
    m_content = std::move(content);
    m_contentRows.clear();
    rearrangeObjects();
}

void HVXArrayController::setSortDescriptors(QList<HVXSortDescriptor> descriptors) {
    m_sortDescriptors = std::move(descriptors);
    rearrangeObjects();
}

void HVXArrayController::setFilterPredicate(std::optional<HVXPredicate> predicate) {
    m_filter = std::move(predicate);
    rearrangeObjects();
}

bool HVXArrayController::matches(const QObject& object) const {
    if (!m_filter) return true;
    return m_filter->evaluate([&](const QString& keyPath) { return m_reader(object, keyPath); });
}

bool HVXArrayController::sortsBefore(const QVariantList& left, const QVariantList& right) const {
    for (qsizetype i = 0; i < m_sortDescriptors.size(); ++i) {
        const int order = compareValues(left[i], right[i]);
        if (order != 0) return m_sortDescriptors[i].ascending ? order < 0 : order > 0;
    }
    return false;
}

bool HVXArrayController::arrangedBefore(const QVariantList& leftValues, qsizetype leftRow,
                                        const QVariantList& rightValues, qsizetype rightRow) const {
    if (sortsBefore(leftValues, rightValues)) return true;
    return !sortsBefore(rightValues, leftValues) && leftRow < rightRow;
}

QVariantList HVXArrayController::sortValues(const QObject& object) const {
    QVariantList values;
    values.reserve(m_sortDescriptors.size());
    for (const HVXSortDescriptor& descriptor : m_sortDescriptors) {
        values.append(sortValue(object, descriptor.key));
    }
    return values;
}

QVariant HVXArrayController::sortValue(const QObject& object, const QString& key) const {
    return m_reader(object, key);
}

QList<HVXArrayController::Object> HVXArrayController::arrangeObjects(
    const QList<Object>& objects) const {
    // Each shown object's sort values are read once, not at every comparison.
    std::vector<std::pair<Object, QVariantList>> shown;
    shown.reserve(objects.size());
    for (const Object& object : objects) {
        if (object && matches(*object)) shown.emplace_back(object, sortValues(*object));
    }
    if (!m_sortDescriptors.isEmpty()) {
        std::stable_sort(shown.begin(), shown.end(), [this](const auto& a, const auto& b) {
            return sortsBefore(a.second, b.second);
        });
    }
    QList<Object> arranged;
    arranged.reserve(qsizetype(shown.size()));
    for (auto& [object, values] : shown) arranged.append(std::move(object));
    return arranged;
}

void HVXArrayController::rearrangeObjects() { setArrangedObjects(arrangeObjects(m_content)); }

const QHash<const QObject*, qsizetype>& HVXArrayController::contentRows() const {
    if (m_contentRows.isEmpty()) {
        m_contentRows.reserve(m_content.size());
        for (qsizetype row = 0; row < m_content.size(); ++row) {
            m_contentRows.insert(m_content[row].get(), row);
        }
    }
    return m_contentRows;
}

void HVXArrayController::rearrangeChangedObjects(const QSet<const QObject*>& changed) {
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    if (rows.size() != m_content.size()) {
        // An object held twice (or two nulls) has no one content row to order it by.
        rearrangeObjects();
        return;
    }
    QList<Object> kept;
    kept.reserve(m_arranged.size());
    for (const Object& object : m_arranged) {
        if (!changed.contains(object.get())) kept.append(object);
    }
    // Where each changed object that passes the filter goes among the kept ones, which are still
    // in order: a binary search reads a few of their sort values, not all.
    struct Placement {
        qsizetype keptBefore;
        qsizetype row;
        QVariantList values;
    };
    std::vector<Placement> placements;
    for (const QObject* address : changed) {
        const auto row = rows.constFind(address);
        if (!address || row == rows.constEnd() || !matches(*m_content[*row])) continue;
        Placement placement{0, *row, sortValues(*m_content[*row])};
        const auto after = std::partition_point(kept.cbegin(), kept.cend(), [&](const Object& o) {
            return arrangedBefore(sortValues(*o), rows.value(o.get()), placement.values,
                                  placement.row);
        });
        placement.keptBefore = after - kept.cbegin();
        placements.push_back(std::move(placement));
    }
    std::sort(placements.begin(), placements.end(), [this](const auto& a, const auto& b) {
        if (a.keptBefore != b.keptBefore) return a.keptBefore < b.keptBefore;
        return arrangedBefore(a.values, a.row, b.values, b.row);
    });
    QList<Object> arranged;
    arranged.reserve(kept.size() + qsizetype(placements.size()));
    auto placement = placements.cbegin();
    for (qsizetype i = 0; i <= kept.size(); ++i) {
        for (; placement != placements.cend() && placement->keptBefore == i; ++placement) {
            arranged.append(m_content[placement->row]);
        }
        if (i < kept.size()) arranged.append(kept[i]);
    }
    if (arranged != m_arranged) setArrangedObjects(std::move(arranged));
}

void HVXArrayController::setArrangedObjects(QList<Object> arranged) {
    const QList<Object> selected = selectedObjects();
    m_arranged = std::move(arranged);
    const QList<int> rows = rowsOf(selected);
    const bool selectionMoved = rows != m_selection;
    m_selection = rows;
    emit arrangedObjectsChanged();
    if (selectionMoved) emit selectionChanged();
}

void HVXArrayController::setSelectionIndexes(QList<int> rows) {
    rows.removeIf([this](int row) { return row < 0 || row >= m_arranged.size(); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows == m_selection) return;
    m_selection = std::move(rows);
    emit selectionChanged();
}

QList<HVXArrayController::Object> HVXArrayController::selectedObjects() const {
    QList<Object> objects;
    for (int row : m_selection) objects.append(m_arranged[row]);
    return objects;
}

QList<int> HVXArrayController::rowsOf(const QList<Object>& objects) const {
    if (objects.isEmpty()) return {};
    QHash<const QObject*, int> rowOf;
    for (qsizetype row = 0; row < m_arranged.size(); ++row) {
        rowOf.insert(m_arranged[row].get(), int(row));
    }
    QList<int> rows;
    for (const Object& object : objects) {
        const auto found = rowOf.constFind(object.get());
        if (found != rowOf.constEnd()) rows.append(*found);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void HVXArrayController::setSelectedObjects(const QList<Object>& objects) {
    setSelectionIndexes(rowsOf(objects));
}
