#include "HVXArrayController.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <vector>

namespace {

// Changes of more than this fraction of the rows sort as fast from scratch.
constexpr qsizetype kResortFraction = 16;
// A changed object alone is moved on its own; two or more are placed in one pass over the list,
// announced once: each move shifts the rows between and is announced, and a view follows each.
constexpr qsizetype kMovedOneByOne = 1;
// Keys whose values are kept for sorting again; one key's are a few megabytes in a long list.
constexpr size_t kKeptKeys = 4;
// A sort off the main thread whose values were replaced while it ran is run again this many
// times; then the main thread sorts, so that a list that keeps changing still shows the order.
constexpr int kSortRuns = 3;
// Rows of a sort's values read between two looks at the clock.
constexpr qsizetype kRowsBetweenClockReads = 256;

// A key path through other objects reads values whose changes are not the row's own.
bool keepsValuesOf(const QString& key) { return !key.contains(QLatin1Char('.')); }

bool sameOrder(const QList<HVXSortDescriptor>& left, const QList<HVXSortDescriptor>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const HVXSortDescriptor& a, const HVXSortDescriptor& b) {
                          return a.key == b.key && a.ascending == b.ascending;
                      });
}

// Code units of a text packed into one integer of a sort's entry.
constexpr qsizetype kPackedUnits = 8;

// A row in a sort: its first key's text, and the text's code units from the ones every text
// shares on, packed into an integer so that two rows whose integers differ order as the texts
// do; rows without such a text are not packed.
struct SortEntry {
    unsigned __int128 units = 0;
    const QString* text = nullptr;
    size_t position = 0;
};

// Two texts compared code unit by code unit from the given one on, the ones before being alike;
// one text (a shared one) is equal without a look at its code units.
int textsFrom(const QString& left, const QString& right, qsizetype from) {
    if (left.constData() == right.constData() && left.size() == right.size()) return 0;
    const int rest = QStringView(left)
                         .sliced(std::min(from, left.size()))
                         .compare(QStringView(right).sliced(std::min(from, right.size())));
    // Packed alike and with nothing after: one ends where the other has zero code units.
    return rest != 0 ? rest : int(left.size() > right.size()) - int(left.size() < right.size());
}

// Makes a key's sort values, each distinct text's once while the texts repeat (genres, artists):
// the rows of one text share its prepared form, and a sort finds them equal at a glance. Given up
// for a key whose texts seldom repeat (paths), where looking them up costs more than it saves.
class SharedTexts {
public:
    HVXSortValue prepared(const QVariant& value) {
        if (!m_sharing || value.typeId() != QMetaType::QString) return HVXSortValue(value);
        const QString text = value.toString();
        const auto found = m_prepared.constFind(text);
        const bool repeated = found != m_prepared.constEnd();
        HVXSortValue prepared = repeated ? *found : HVXSortValue(value);
        if (!repeated) m_prepared.insert(text, prepared);
        m_repeats += repeated;
        if (++m_looks == kTrialLooks && m_repeats < kTrialLooks / 4) {
            m_sharing = false;
            m_prepared = {};
        }
        return prepared;
    }

private:
    static constexpr int kTrialLooks = 4096;
    QHash<QString, HVXSortValue> m_prepared;
    int m_looks = 0;
    int m_repeats = 0;
    bool m_sharing = true;
};

// How many code units every text starts with alike (the folder of a list of paths); nulls are
// left out.
qsizetype sharedLength(const std::vector<const QString*>& texts) {
    const auto first = std::find_if(texts.begin(), texts.end(), [](auto* text) { return text; });
    if (first == texts.end()) return 0;
    QStringView shared(**first);
    for (auto text = first; text != texts.end() && !shared.isEmpty(); ++text) {
        if (!*text) continue;
        const QStringView other(**text);
        const auto differ = std::mismatch(shared.begin(), shared.end(), other.begin(), other.end());
        shared.truncate(differ.first - shared.begin());
    }
    return shared.size();
}

// The eight code units of the text from the given one on, the first highest; a shorter text's
// missing ones are zero, as a text sorts before a longer one it begins.
unsigned __int128 packedUnits(const QString& text, qsizetype from) {
    unsigned __int128 units = 0;
    for (qsizetype i = from; i < from + kPackedUnits; ++i)
        units = (units << 16) | (i < text.size() ? text.at(i).unicode() : 0u);
    return units;
}

}  // namespace

HVXArrayController::HVXArrayController(QObject* parent)
    : QObject(parent), m_reader(&HVXArrayController::readProperty) {
    m_reading.setSingleShot(true);
    connect(&m_reading, &QTimer::timeout, this, &HVXArrayController::readPendingSortValues);
}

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

void HVXArrayController::forgetSortedContent() {
    releaseOffMainThread(std::move(m_sortedContent));
    m_sortedContent.clear();
    m_sortedContentIsKnown = false;
    m_unsortedRows.clear();
}

void HVXArrayController::forgetSetAsideSortValuesOf(const QList<const QObject*>& objects) {
    if (!m_setAside) return;
    for (const QObject* object : objects) m_setAside->changed.insert(object);
}

void HVXArrayController::forgetSortValuesOf(const QList<const QObject*>& objects) {
    forgetSetAsideSortValuesOf(objects);
    if (objects.isEmpty() || (!m_sortedContentIsKnown && m_keptValues.empty() && !m_pendingSort))
        return;
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    if (rows.size() != m_content.size()) {
        forgetKeptValues();
        if (m_pendingSort) m_pendingSort->readAgain = true;
    } else {
        std::vector<qsizetype> changed;
        for (const QObject* object : objects) {
            const auto row = rows.constFind(object);
            if (row != rows.constEnd()) changed.push_back(*row);
        }
        for (KeptValues& kept : m_keptValues)
            for (const qsizetype row : changed)
                if (size_t(row) < kept.known.size()) kept.known[size_t(row)] = false;
        if (m_pendingSort) {
            std::vector<qsizetype>& read = m_pendingSort->changedRows;
            for (const qsizetype row : changed)
                if (row < m_pendingSort->rowsRead) read.push_back(row);
            if (qsizetype(read.size()) > m_content.size() / kResortFraction)
                m_pendingSort->readAgain = true;
        }
    }
    if (!m_sortedContentIsKnown) return;
    // An object held twice has no one row.
    if (rows.size() != m_content.size() ||
        qsizetype(m_unsortedRows.size()) + objects.size() > m_content.size() / kResortFraction) {
        // The shown rows' values are kept first: rows whose values changed keep the ones they
        // were placed by.
        readShownValues();
        forgetSortedContent();
        return;
    }
    for (const QObject* object : objects) {
        const auto row = rows.constFind(object);
        if (row != rows.constEnd()) m_unsortedRows.push_back(*row);
    }
}

std::vector<qsizetype> HVXArrayController::sortedContentRows() const {
    std::vector<qsizetype> rows;
    if (m_sortedContentIsKnown) {
        rows.reserve(m_sortedContent.size());
        for (const Placed& place : m_sortedContent) rows.push_back(place.contentRow);
    } else {
        for (qsizetype row = 0; row < m_content.size(); ++row)
            if (m_content[row]) rows.push_back(row);
    }
    return rows;
}

QVariant HVXArrayController::value(const QObject& object, const QString& keyPath) const {
    return m_reader(object, keyPath);
}

void HVXArrayController::setContent(QList<Object> content) {
    // Rows whose values changed are placed while their objects are the content's.
    if (m_sortedContentIsKnown && !m_unsortedRows.empty()) placeUnsortedRows();
    const QList<Object> previous = std::exchange(m_content, std::move(content));
    m_contentRows.clear();
    m_previousContent = &previous;
    const auto previousDone = qScopeGuard([this] {
        m_previousContent = nullptr;
        m_rowsOfPreviousContent.reset();
    });
    // Values are kept by content row.
    if (previous != m_content) {
        forgetKeptValues();
        if (m_pendingSort) m_pendingSort->readAgain = true;
    }
    contentDidChange(previous);
    if (m_content.size() < previous.size() && setsAside(previous)) {
        // The smaller content takes its order from a copy of the previous one's values, and the
        // previous sorted content is set aside whole.
        std::vector<Placed> previousSorted;
        if (!takeSortedContentFromPrevious(&previousSorted)) {
            previousSorted = std::exchange(m_sortedContent, {});
            forgetSortedContent();
        }
        m_setAside = SetAside{previous, m_arrangedOrder, std::move(previousSorted), {}};
        arrange();
        return;
    }
    const bool tookSetAside = takeSetAside();
    // A content larger than the one left, and not the one set aside, is no part of it.
    if (!tookSetAside && m_content.size() > previous.size()) m_setAside.reset();
    if (!tookSetAside && !takeSortedContentFromPrevious()) forgetSortedContent();
    arrange();
}

bool HVXArrayController::setsAside(const QList<Object>& previous) const {
    if (!m_sortedContentIsKnown || !m_unsortedRows.empty() || m_pendingSort) return false;
    return !m_setAside || m_setAside->content.size() < previous.size();
}

bool HVXArrayController::takeSetAside() {
    if (!m_setAside || m_pendingSort || !sameOrder(m_setAside->order, m_arrangedOrder) ||
        m_setAside->content != m_content)
        return false;
    SetAside taken = *std::exchange(m_setAside, std::nullopt);
    releaseOffMainThread(std::exchange(m_sortedContent, std::move(taken.sorted)));
    m_sortedContentIsKnown = true;
    m_unsortedRows.clear();
    m_appendedFrom = m_content.size();
    if (!taken.changed.isEmpty()) {
        const QHash<const QObject*, qsizetype>& rows = contentRows();
        for (const QObject* object : std::as_const(taken.changed)) {
            const auto row = rows.constFind(object);
            if (row != rows.constEnd()) m_unsortedRows.push_back(*row);
        }
    }
    return true;
}

void HVXArrayController::addContentObjects(const QList<Object>& added) {
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    const qsizetype first = m_content.size();
    for (const Object& object : added) {
        if (!object || rows.contains(object.get())) continue;
        m_contentRows.insert(object.get(), m_content.size());
        m_content.append(object);
    }
    if (m_content.size() == first) return;
    contentDidGrow(first);
    // Without the content rows of the arranged ones, the new rows have nothing to be placed by.
    if (m_arrangedRows.size() != size_t(m_arranged.size())) {
        arrange();
        return;
    }
    if (m_shownValuesKnown) m_shownValues.resize(size_t(m_content.size()));
    for (qsizetype row = first; row < m_content.size(); ++row) {
        // The sorted content takes them in when it is next needed.
        if (m_sortedContentIsKnown) {
            m_sortedContent.push_back({row, HVXSortKey()});
            m_unsortedRows.push_back(row);
        }
        if (!matchesContentRow(row)) continue;
        Placed place{row, sortValues(*m_content[row])};
        const qsizetype at = arrangedRowFor(place);
        insertArranged(at, std::move(place));
    }
}

void HVXArrayController::removeContentObjects(const QList<const QObject*>& removed) {
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    std::vector<qsizetype> newRows(size_t(m_content.size()), 0);
    qsizetype leaving = 0;
    for (const QObject* object : removed) {
        const auto row = rows.constFind(object);
        if (!object || row == rows.constEnd() || newRows[size_t(*row)] == kRowLeft) continue;
        newRows[size_t(*row)] = kRowLeft;
        ++leaving;
    }
    if (leaving == 0) return;
    // An object held twice has no one row, and a running sort counts the rows it read: the
    // content is set anew.
    if (rows.size() != m_content.size() || m_pendingSort) {
        const QSet<const QObject*> gone(removed.begin(), removed.end());
        QList<Object> content = m_content;
        content.removeIf([&](const Object& object) { return gone.contains(object.get()); });
        setContent(std::move(content));
        return;
    }
    qsizetype next = 0;
    for (qsizetype& row : newRows)
        if (row != kRowLeft) row = next++;
    const KeptSelection selected = keptSelection(false);
    for (const QObject* object : removed) m_contentRows.remove(object);
    for (qsizetype& row : m_contentRows) row = newRows[size_t(row)];
    keepRowsThatStay(m_content, newRows);
    for (KeptValues& kept : m_keptValues) {
        keepRowsThatStay(kept.values, newRows);
        keepRowsThatStay(kept.known, newRows);
    }
    if (m_sortedContentIsKnown) {
        std::erase_if(m_sortedContent, [&](const Placed& place) {
            return newRows[size_t(place.contentRow)] == kRowLeft;
        });
        for (Placed& place : m_sortedContent) place.contentRow = newRows[size_t(place.contentRow)];
    }
    renumberRows(m_unsortedRows, newRows);
    // It may lie past the end, left from a longer content.
    m_appendedFrom = std::count_if(
        newRows.begin(), newRows.begin() + std::min(m_appendedFrom, qsizetype(newRows.size())),
        [](qsizetype row) { return row != kRowLeft; });
    keepRowsThatStay(m_shownValues, newRows);
    m_lastArrangedRows.clear();
    m_lastArrangedObjects.clear();
    const qsizetype shown = m_arranged.size();
    if (m_arrangedRows.size() == size_t(shown)) {
        // Each arranged row's new content row, which is kRowLeft where the arranged row leaves.
        std::vector<qsizetype> arrangedRows(static_cast<size_t>(shown));
        for (qsizetype i = 0; i < shown; ++i)
            arrangedRows[size_t(i)] = newRows[size_t(m_arrangedRows[size_t(i)])];
        keepRowsThatStay(m_arranged, arrangedRows);
        std::erase(arrangedRows, kRowLeft);
        m_arrangedRows = std::move(arrangedRows);
    } else {
        const QSet<const QObject*> gone(removed.begin(), removed.end());
        m_arranged.removeIf([&](const Object& object) { return gone.contains(object.get()); });
    }
    contentDidShrink(newRows);
    if (m_arranged.size() != shown) announceArrangedObjects(selected);
}

void HVXArrayController::renumberRows(std::vector<qsizetype>& rows,
                                      const std::vector<qsizetype>& newRows) {
    std::erase_if(rows, [&](qsizetype row) { return newRows[size_t(row)] == kRowLeft; });
    for (qsizetype& row : rows) row = newRows[size_t(row)];
}

qsizetype HVXArrayController::arrangedRowFor(const Placed& place) const {
    // The shown rows are in order by their values: a binary search reads a few of them.
    qsizetype low = 0;
    qsizetype high = m_arranged.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const bool before =
            m_shownValuesKnown
                ? shownBefore(middle, place)
                : arrangedBefore({m_arrangedRows[size_t(middle)], sortValues(*m_arranged[middle])},
                                 place);
        if (before) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void HVXArrayController::insertArranged(qsizetype at, Placed place) {
    const qsizetype contentRow = place.contentRow;
    // The values the shown rows were placed by stay in step, for the changed rows placed next.
    if (m_shownValuesKnown)
        replaceValues(m_shownValues[size_t(contentRow)], std::move(place.values));
    emit arrangedObjectAboutToBeInserted(int(at));
    m_arranged.insert(at, m_content[contentRow]);
    m_arrangedRows.insert(m_arrangedRows.begin() + at, contentRow);
    for (int& selected : m_selection)
        if (selected >= at) ++selected;
    emit arrangedObjectInserted(int(at));
}

bool HVXArrayController::takeSortedContentFromPrevious(std::vector<Placed>* keptPrevious) {
    if (!m_sortedContentIsKnown) return false;
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    if (rows.size() != m_content.size() || rows.contains(nullptr)) return false;
    const std::vector<qsizetype>& rowsOfPrevious = rowsOfPreviousContent();
    std::vector<Placed> taken;
    taken.reserve(size_t(m_content.size()));
    std::vector<bool> isTaken(size_t(m_content.size()), false);
    bool heldTwice = false;
    for (Placed& place : m_sortedContent) {
        const qsizetype row = rowsOfPrevious[size_t(place.contentRow)];
        if (row < 0) continue;
        heldTwice = heldTwice || isTaken[size_t(row)];
        isTaken[size_t(row)] = true;
        if (keptPrevious) {
            taken.emplace_back(row, place.values);
        } else {
            taken.emplace_back(row, std::move(place.values));
        }
    }
    // The previous order is forgotten either way, unless it is kept.
    const qsizetype added = m_content.size() - qsizetype(taken.size());
    if (heldTwice || added > m_content.size() / kResortFraction) {
        releaseOffMainThread(std::move(taken));
        return false;
    }
    // Rows of equal values keep the order of the new content.
    for (auto run = taken.begin(); run != taken.end();) {
        auto end = std::next(run);
        while (end != taken.end() && sortOrder(run->values, end->values) == 0) ++end;
        std::sort(run, end,
                  [](const Placed& a, const Placed& b) { return a.contentRow < b.contentRow; });
        run = end;
    }
    // Objects new to the content are placed among the others when the order is next needed.
    for (qsizetype row = 0; row < m_content.size(); ++row) {
        if (isTaken[size_t(row)]) continue;
        taken.push_back({row, HVXSortKey()});
        m_unsortedRows.push_back(row);
    }
    if (keptPrevious) {
        *keptPrevious = std::exchange(m_sortedContent, std::move(taken));
    } else {
        releaseOffMainThread(std::exchange(m_sortedContent, std::move(taken)));
    }
    return true;
}

void HVXArrayController::setSortDescriptors(QList<HVXSortDescriptor> descriptors) {
    m_sortDescriptors = std::move(descriptors);
    if (m_content.size() >= m_sortsOffMainThreadFrom) {
        sortOffMainThread(kSortRuns);
        return;
    }
    // A sort running off the main thread is overtaken.
    sortAtOnce();
}

void HVXArrayController::sortAtOnce() {
    m_pendingSort.reset();
    m_arrangedOrder = m_sortDescriptors;
    rearrangeObjects();
    emit arrangedSortDescriptorsChanged();
}

void HVXArrayController::forgetKeptValues() {
    for (KeptValues& kept : m_keptValues) releaseOffMainThread(std::move(kept.values));
    m_keptValues.clear();
}

void HVXArrayController::keepValuesOf(const QList<HVXSortDescriptor>& order) {
    // This order's keys become the most recently used; the least recently used beyond the limit
    // are let go.
    for (auto descriptor = order.rbegin(); descriptor != order.rend(); ++descriptor) {
        if (!keepsValuesOf(descriptor->key)) continue;
        const auto found =
            std::find_if(m_keptValues.begin(), m_keptValues.end(),
                         [&](const KeptValues& kept) { return kept.key == descriptor->key; });
        if (found == m_keptValues.end()) {
            m_keptValues.insert(m_keptValues.begin(), KeptValues{descriptor->key, {}, {}});
        } else {
            std::rotate(m_keptValues.begin(), found, std::next(found));
        }
    }
    while (m_keptValues.size() > std::max(kKeptKeys, size_t(order.size()))) {
        releaseOffMainThread(std::move(m_keptValues.back().values));
        m_keptValues.pop_back();
    }
}

void HVXArrayController::readSortValues(const QList<HVXSortDescriptor>& order, qsizetype from,
                                        qsizetype to, ReadValues& read) {
    std::vector<const KeptValues*> keptOf(size_t(order.size()), nullptr);
    for (qsizetype i = 0; i < order.size(); ++i) {
        for (const KeptValues& kept : m_keptValues)
            if (kept.key == order[i].key) keptOf[size_t(i)] = &kept;
    }
    for (qsizetype row = from; row < to; ++row) {
        if (!m_content[row]) continue;
        read.contentRows.push_back(row);
        for (qsizetype i = 0; i < order.size(); ++i) {
            const KeptValues* kept = keptOf[size_t(i)];
            const size_t at = size_t(row);
            if (kept && at < kept->known.size() && kept->known[at] && at < kept->values.size()) {
                read.values.push_back(kept->values[at]);
            } else {
                read.values.push_back(plainSortValue(*m_content[row], order[i].key));
            }
        }
    }
}

void HVXArrayController::keepReadValues(const QList<HVXSortDescriptor>& order, ReadValues read,
                                        qsizetype rowsRead,
                                        const std::vector<qsizetype>& changedRows) {
    // Only a read of every row before rowsRead, each row's values in turn, is kept.
    const size_t keys = size_t(order.size());
    if (read.contentRows.size() != size_t(rowsRead) ||
        read.values.size() != size_t(rowsRead) * keys) {
        releaseOffMainThread(std::move(read.values));
        return;
    }
    for (size_t i = 0; i < keys; ++i) {
        const auto kept =
            std::find_if(m_keptValues.begin(), m_keptValues.end(),
                         [&](const KeptValues& k) { return k.key == order[qsizetype(i)].key; });
        if (kept == m_keptValues.end()) continue;
        std::vector<QVariant> values;
        if (keys == 1) {
            values = std::move(read.values);
        } else {
            values.reserve(size_t(rowsRead));
            for (size_t row = 0; row < size_t(rowsRead); ++row)
                values.push_back(read.values[row * keys + i]);
        }
        releaseOffMainThread(std::exchange(kept->values, std::move(values)));
        kept->known.assign(size_t(m_content.size()), false);
        std::fill(kept->known.begin(), kept->known.begin() + rowsRead, true);
        for (const qsizetype row : changedRows)
            if (size_t(row) < kept->known.size()) kept->known[size_t(row)] = false;
    }
    releaseOffMainThread(std::move(read.values));
}

std::vector<HVXArrayController::Placed> HVXArrayController::preparedRows(const ReadValues& read) {
    std::vector<Placed> rows;
    rows.reserve(read.contentRows.size());
    const size_t keys = read.preparations.size();
    std::vector<SharedTexts> texts(keys);
    auto value = read.values.begin();
    for (const qsizetype contentRow : read.contentRows) {
        HVXSortKey values;
        values.reserve(qsizetype(keys));
        for (size_t key = 0; key < keys; ++key) {
            const SortValuePreparation& prepare = read.preparations[key];
            values.append(texts[key].prepared(prepare ? prepare(*value) : *value));
            ++value;
        }
        rows.emplace_back(contentRow, std::move(values));
    }
    return rows;
}

std::vector<HVXArrayController::Placed> HVXArrayController::sortPlaced(
    std::vector<Placed> rows, const QList<HVXSortDescriptor>& order) {
    if (order.isEmpty()) return rows;
    // Entries are sorted rather than the rows themselves, which are large to move. Two rows whose
    // first texts differ in their packed code units are ordered by those, two whose texts are
    // one shared text are equal in it, the others are compared by the rest of their texts, then
    // by their other values; equal rows keep their content order, which is the rows' order here.
    std::vector<const QString*> texts(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) texts[i] = rows[i].values[0].orderingText();
    const qsizetype shared = sharedLength(texts);
    std::vector<SortEntry> entries(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        entries[i] = {texts[i] ? packedUnits(*texts[i], shared) : 0, texts[i], i};
    const bool ascending = order.first().ascending;
    const qsizetype unpacked = shared + kPackedUnits;
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        int before = 0;
        if (a.text && b.text) {
            if (a.units != b.units) return (a.units < b.units) == ascending;
            before = textsFrom(*a.text, *b.text, unpacked);
            if (before != 0) return (before < 0) == ascending;
            before = sortOrder(order, rows[a.position].values, rows[b.position].values, 1);
        } else {
            before = sortOrder(order, rows[a.position].values, rows[b.position].values);
        }
        return before != 0 ? before < 0 : a.position < b.position;
    });
    // The rows are put in the entries' order in place, one cycle of the permutation at a time.
    std::vector<bool> placed(rows.size(), false);
    for (size_t start = 0; start < rows.size(); ++start) {
        if (placed[start]) continue;
        Placed first = std::move(rows[start]);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            const size_t from = entries[at].position;
            if (from == start) break;
            rows[at] = std::move(rows[from]);
            at = from;
        }
        rows[at] = std::move(first);
    }
    return rows;
}

void HVXArrayController::sortOffMainThread(int runs) {
    m_pendingSort.emplace();
    m_pendingSort->ticket = ++m_sortTickets;
    m_pendingSort->order = m_sortDescriptors;
    m_pendingSort->runsLeft = runs;
    keepValuesOf(m_sortDescriptors);
    readPendingSortValues();
}

void HVXArrayController::readPendingSortValues() {
    if (!m_pendingSort || !m_pendingSort->reading) return;
    PendingSort& pending = *m_pendingSort;
    if (pending.readAgain) {
        // Read from the start, unless the content keeps changing under the reading.
        if (pending.runsLeft <= 1) {
            sortAtOnce();
            return;
        }
        releaseOffMainThread(std::exchange(pending.read.contentRows, {}));
        releaseOffMainThread(std::exchange(pending.read.values, {}));
        pending.rowsRead = 0;
        pending.changedRows.clear();
        pending.readAgain = false;
        --pending.runsLeft;
        keepValuesOf(pending.order);
    }
    if (pending.rowsRead == 0) {
        pending.read.preparations.clear();
        for (const HVXSortDescriptor& descriptor : pending.order)
            pending.read.preparations.push_back(sortValuePreparation(descriptor.key));
        pending.read.contentRows.reserve(size_t(m_content.size()));
        pending.read.values.reserve(size_t(m_content.size() * pending.order.size()));
    }
    const QDeadlineTimer turn(m_sortReadingPerTurnMs, Qt::PreciseTimer);
    while (pending.rowsRead < m_content.size()) {
        const qsizetype end = std::min(m_content.size(), pending.rowsRead + kRowsBetweenClockReads);
        readSortValues(pending.order, pending.rowsRead, end, pending.read);
        pending.rowsRead = end;
        if (turn.hasExpired()) break;
    }
    if (pending.rowsRead < m_content.size()) {
        m_reading.start(0);
        return;
    }
    pending.reading = false;
    const quint64 ticket = pending.ticket;
    auto read = std::make_shared<ReadValues>(std::exchange(pending.read, {}));
    auto rows = std::make_shared<std::vector<Placed>>();
    const QPointer<HVXArrayController> self(this);
    HVXDispatchQueue::globalAsync([self, ticket, order = pending.order, read, rows] {
        *rows = sortPlaced(preparedRows(*read), order);
        // The values read go back to be kept for the next sort by their keys.
        HVXDispatchQueue::mainAsync([self, ticket, rows, read] {
            if (self) {
                self->sortedOffMainThread(ticket, std::move(*rows), std::move(*read));
            } else {
                releaseOffMainThread(std::move(read->values));
            }
        });
    });
}

void HVXArrayController::sortedOffMainThread(quint64 ticket, std::vector<Placed> sorted,
                                             ReadValues read) {
    if (!m_pendingSort || m_pendingSort->ticket != ticket || m_pendingSort->readAgain) {
        releaseOffMainThread(std::move(sorted));
        releaseOffMainThread(std::move(read.values));
        if (m_pendingSort && m_pendingSort->ticket == ticket) {
            m_pendingSort->reading = true;
            readPendingSortValues();
        }
        return;
    }
    PendingSort done = *std::exchange(m_pendingSort, std::nullopt);
    keepReadValues(done.order, std::move(read), done.rowsRead, done.changedRows);
    forgetSortedContent();
    m_arrangedOrder = std::move(done.order);
    m_sortedContent = std::move(sorted);
    m_sortedContentIsKnown = true;
    m_appendedFrom = done.rowsRead;
    // Rows whose values changed since they were read, and rows that arrived since, are placed
    // among the others.
    m_unsortedRows = std::move(done.changedRows);
    for (qsizetype row = done.rowsRead; row < m_content.size(); ++row) {
        m_sortedContent.push_back({row, HVXSortKey()});
        m_unsortedRows.push_back(row);
    }
    arrange();
    emit arrangedSortDescriptorsChanged();
}

void HVXArrayController::setFilterPredicate(std::optional<HVXPredicate> predicate) {
    m_filter = std::move(predicate);
    // Only the filter changed: the content's order stands, and the new arrangement is read
    // from it.
    arrange();
}

void HVXArrayController::narrowFilterPredicate(std::optional<HVXPredicate> predicate) {
    m_filter = std::move(predicate);
    const KeptSelection selected = keptSelection(true);
    const bool rowsKnown = m_arrangedRows.size() == size_t(m_arranged.size());
    // The rows that stay move up over those that leave, with their content rows (their values are
    // kept by content row): no row is copied and no list made anew.
    qsizetype kept = 0;
    for (qsizetype row = 0; row < m_arranged.size(); ++row) {
        const qsizetype contentRow = rowsKnown ? m_arrangedRows[size_t(row)]
                                               : contentRows().value(m_arranged[row].get(), -1);
        if (contentRow < 0 ? !matches(*m_arranged[row]) : !matchesContentRow(contentRow)) continue;
        if (kept != row) {
            m_arranged[kept] = std::move(m_arranged[row]);
            if (rowsKnown) m_arrangedRows[size_t(kept)] = contentRow;
        }
        ++kept;
    }
    m_arranged.resize(kept);
    if (rowsKnown) m_arrangedRows.resize(size_t(kept));
    announceArrangedObjects(selected);
}

bool HVXArrayController::matches(const QObject& object) const {
    if (!m_filter) return true;
    return m_filter->evaluate([&](const QString& keyPath) { return m_reader(object, keyPath); });
}

bool HVXArrayController::matchesContentRow(qsizetype row) const { return matches(*m_content[row]); }

int HVXArrayController::sortOrder(const QList<HVXSortDescriptor>& order, const HVXSortKey& left,
                                  const HVXSortKey& right, qsizetype from) {
    for (qsizetype i = from; i < order.size(); ++i) {
        const int before = left[i].compare(right[i]);
        if (before != 0) return order[i].ascending ? before : -before;
    }
    return 0;
}

bool HVXArrayController::sortsBefore(const HVXSortKey& left, const HVXSortKey& right) const {
    return sortOrder(left, right) < 0;
}

bool HVXArrayController::arrangedBefore(qsizetype leftRow, const HVXSortKey& left,
                                        qsizetype rightRow, const HVXSortKey& right) const {
    const int order = sortOrder(left, right);
    return order != 0 ? order < 0 : leftRow < rightRow;
}

bool HVXArrayController::shownBefore(qsizetype arrangedRow, const Placed& place) const {
    const qsizetype row = m_arrangedRows[size_t(arrangedRow)];
    return arrangedBefore(row, m_shownValues[size_t(row)], place.contentRow, place.values);
}

qsizetype HVXArrayController::arrangedRowOf(qsizetype contentRow) const {
    const qsizetype shown = m_arranged.size();
    const Placed place{contentRow, m_shownValues[size_t(contentRow)]};
    // Never placed.
    if (place.values.size() != m_arrangedOrder.size()) return shown;
    const qsizetype low = arrangedRowFor(place);
    if (low < shown && m_arrangedRows[size_t(low)] == contentRow) return low;
    // A list arranged by a subclass may keep rows of equal values in an order of its own: the run
    // of them is looked through.
    const auto equal = [&](qsizetype row) {
        return sortOrder(m_shownValues[size_t(m_arrangedRows[size_t(row)])], place.values) == 0;
    };
    for (qsizetype row = low; row < shown && equal(row); ++row)
        if (m_arrangedRows[size_t(row)] == contentRow) return row;
    for (qsizetype row = low - 1; row >= 0 && equal(row); --row)
        if (m_arrangedRows[size_t(row)] == contentRow) return row;
    return shown;
}

HVXSortKey HVXArrayController::sortValues(const QObject& object) const {
    HVXSortKey values;
    values.reserve(m_arrangedOrder.size());
    for (const HVXSortDescriptor& descriptor : m_arrangedOrder) {
        values.append(HVXSortValue(sortValue(object, descriptor.key)));
    }
    return values;
}

QVariant HVXArrayController::sortValue(const QObject& object, const QString& key) const {
    return m_reader(object, key);
}

void HVXArrayController::placeUnsortedRows() const {
    std::vector<bool> unsorted(size_t(m_content.size()), false);
    for (const qsizetype row : m_unsortedRows) unsorted[size_t(row)] = true;
    m_unsortedRows.clear();
    // The other rows keep their order: the moved ones are sorted and merged in among them.
    std::vector<Placed> moved;
    size_t kept = 0;
    for (size_t i = 0; i < m_sortedContent.size(); ++i) {
        Placed& place = m_sortedContent[i];
        if (unsorted[size_t(place.contentRow)]) {
            moved.push_back({place.contentRow, sortValues(*m_content[place.contentRow])});
        } else {
            if (kept != i) m_sortedContent[kept] = std::move(place);
            ++kept;
        }
    }
    const auto before = [this](const Placed& a, const Placed& b) { return arrangedBefore(a, b); };
    std::sort(moved.begin(), moved.end(), before);
    m_sortedContent.erase(m_sortedContent.begin() + qsizetype(kept), m_sortedContent.end());
    m_sortedContent.insert(m_sortedContent.end(), std::make_move_iterator(moved.begin()),
                           std::make_move_iterator(moved.end()));
    std::inplace_merge(m_sortedContent.begin(), m_sortedContent.begin() + qsizetype(kept),
                       m_sortedContent.end(), before);
    m_appendedFrom = m_content.size();
}

const std::vector<HVXArrayController::Placed>& HVXArrayController::sortedContent() const {
    if (m_sortedContentIsKnown) {
        if (!m_unsortedRows.empty()) placeUnsortedRows();
        return m_sortedContent;
    }
    // Each object's sort values are read once, not at every comparison.
    std::vector<Placed> read;
    read.reserve(size_t(m_content.size()));
    for (qsizetype row = 0; row < m_content.size(); ++row) {
        if (m_content[row]) read.push_back({row, sortValues(*m_content[row])});
    }
    m_sortedContent = sortPlaced(std::move(read), m_arrangedOrder);
    m_sortedContentIsKnown = true;
    m_appendedFrom = m_content.size();
    return m_sortedContent;
}

QList<HVXArrayController::Object> HVXArrayController::arrangeObjects(
    const QList<Object>& objects) const {
    if (&objects == &m_content) return arrangeContent();
    // Each shown object's sort values are read once, not at every comparison.
    std::vector<std::pair<Object, Placed>> shown;
    shown.reserve(objects.size());
    for (qsizetype row = 0; row < objects.size(); ++row) {
        const Object& object = objects[row];
        if (object && matches(*object)) shown.push_back({object, {row, sortValues(*object)}});
    }
    if (!m_arrangedOrder.isEmpty()) {
        std::stable_sort(shown.begin(), shown.end(), [this](const auto& a, const auto& b) {
            return sortsBefore(a.second.values, b.second.values);
        });
    }
    QList<Object> arranged;
    arranged.reserve(qsizetype(shown.size()));
    for (auto& [object, place] : shown) arranged.append(std::move(object));
    return arranged;
}

QList<HVXArrayController::Object> HVXArrayController::arrangeContent() const {
    // The content sorted once: a filter keeps its rows in that order, and nothing is sorted again
    // until the content, the order or the values change.
    const std::vector<Placed>& sorted = sortedContent();
    QList<Object> arranged;
    arranged.reserve(qsizetype(sorted.size()));
    std::vector<qsizetype> rows;
    rows.reserve(sorted.size());
    for (const Placed& place : sorted) {
        if (!matchesContentRow(place.contentRow)) continue;
        arranged.append(m_content[place.contentRow]);
        rows.push_back(place.contentRow);
    }
    // The content's own arrangement keeps which rows it shows, for arrange().
    m_lastArrangedRows = std::move(rows);
    m_lastArrangedObjects = arranged;
    return arranged;
}

void HVXArrayController::rearrangeObjects() {
    m_setAside.reset();
    forgetKeptValues();
    // The list keeps showing the previous order until the new one, read anew, is sorted.
    if (m_pendingSort) {
        m_pendingSort->readAgain = true;
        return;
    }
    forgetSortedContent();
    arrange();
}

void HVXArrayController::arrange() {
    QList<Object> arranged = arrangeObjects(m_content);
    std::vector<qsizetype> rows;
    // A subclass that shows the content's arrangement as it is hands back the same list.
    if (arranged.constData() == m_lastArrangedObjects.constData() &&
        size_t(arranged.size()) == m_lastArrangedRows.size()) {
        rows = std::move(m_lastArrangedRows);
    }
    m_lastArrangedRows.clear();
    m_lastArrangedObjects.clear();
    setArrangedObjects(std::move(arranged), std::move(rows));
}

const QHash<const QObject*, qsizetype>& HVXArrayController::contentRows() const {
    if (m_contentRows.isEmpty()) {
        m_contentRows.reserve(m_content.size());
        for (qsizetype row = 0; row < m_content.size(); ++row) {
            m_contentRows.insert(m_content[row].get(), row);
        }
    }
    return m_contentRows;
}

const std::vector<qsizetype>& HVXArrayController::rowsOfPreviousContent() const {
    Q_ASSERT(m_previousContent);
    if (!m_rowsOfPreviousContent) {
        const QHash<const QObject*, qsizetype>& rows = contentRows();
        std::vector<qsizetype> moved(size_t(m_previousContent->size()), -1);
        for (qsizetype row = 0; row < m_previousContent->size(); ++row)
            moved[size_t(row)] = rows.value((*m_previousContent)[row].get(), -1);
        m_rowsOfPreviousContent = std::move(moved);
    }
    return *m_rowsOfPreviousContent;
}

void HVXArrayController::readShownValues() {
    if (m_shownValuesKnown) return;
    std::vector<HVXSortKey> values(size_t(m_content.size()));
    // The rows of a plain arrangement are sorted content rows in their order, placed by the
    // values found there; rows appended since were placed by their values of now.
    bool read = m_sortedContentIsKnown && m_arrangedRows.size() == size_t(m_arranged.size());
    if (read) {
        auto place = m_sortedContent.cbegin();
        for (qsizetype i = 0; i < m_arranged.size() && read; ++i) {
            const qsizetype row = m_arrangedRows[size_t(i)];
            if (row >= m_appendedFrom) {
                values[size_t(row)] = sortValues(*m_arranged[i]);
                continue;
            }
            while (place != m_sortedContent.cend() && place->contentRow != row) ++place;
            read = place != m_sortedContent.cend();
            if (read) values[size_t(row)] = (place++)->values;
        }
    }
    if (!read) {
        const QHash<const QObject*, qsizetype>& rows = contentRows();
        std::vector<qsizetype> arrangedRows;
        arrangedRows.reserve(size_t(m_arranged.size()));
        for (const Object& object : m_arranged) {
            const qsizetype row = rows.value(object.get());
            arrangedRows.push_back(row);
            values[size_t(row)] = sortValues(*object);
        }
        m_arrangedRows = std::move(arrangedRows);
    }
    releaseOffMainThread(std::exchange(m_shownValues, std::move(values)));
    m_shownValuesKnown = true;
}

void HVXArrayController::rearrangeChangedObjects(QList<const QObject*>& changed,
                                                 QDeadlineTimer deadline) {
    if (changed.isEmpty()) return;
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    if (rows.size() != m_content.size()) {
        // An object held twice (or two nulls) has no one content row to order it by.
        changed.clear();
        rearrangeObjects();
        return;
    }
    // The shown rows are in order by the values they were placed by: a binary search among them
    // finds where a changed object goes, reading no other row's values.
    readShownValues();
    if (moveChangedObjects(changed, deadline)) return;
    std::vector<bool> taken(size_t(m_content.size()), false);
    struct Placement {
        qsizetype arrangedBefore;
        Placed placed;
    };
    std::vector<Placement> placements;
    qsizetype next = 0;
    do {
        const QObject* address = changed[next++];
        const auto row = rows.constFind(address);
        if (!address || row == rows.constEnd() || taken[size_t(*row)]) continue;
        taken[size_t(*row)] = true;
        const QObject& object = *m_content[*row];
        if (!matchesContentRow(*row)) continue;
        Placed place{*row, sortValues(object)};
        const qsizetype at = arrangedRowFor(place);
        placements.push_back({at, std::move(place)});
    } while (next < changed.size() && !deadline.hasExpired());
    changed.remove(0, next);

    std::sort(placements.begin(), placements.end(), [this](const auto& a, const auto& b) {
        if (a.arrangedBefore != b.arrangedBefore) return a.arrangedBefore < b.arrangedBefore;
        return arrangedBefore(a.placed, b.placed);
    });
    QList<Object> arranged;
    arranged.reserve(m_arranged.size() + qsizetype(placements.size()));
    std::vector<qsizetype> arrangedRows;
    arrangedRows.reserve(m_arrangedRows.size() + placements.size());
    auto placement = placements.begin();
    for (qsizetype i = 0; i <= m_arranged.size(); ++i) {
        for (; placement != placements.end() && placement->arrangedBefore == i; ++placement) {
            const qsizetype row = placement->placed.contentRow;
            arranged.append(m_content[row]);
            arrangedRows.push_back(row);
            // A row that stays put may still have new values, which later placements read.
            replaceValues(m_shownValues[size_t(row)], std::move(placement->placed.values));
        }
        if (i < m_arranged.size() && !taken[size_t(m_arrangedRows[size_t(i)])]) {
            arranged.append(m_arranged[i]);
            arrangedRows.push_back(m_arrangedRows[size_t(i)]);
        }
    }
    if (arranged == m_arranged) {
        m_arrangedRows = std::move(arrangedRows);
    } else {
        setArrangedObjects(std::move(arranged), std::move(arrangedRows), ShownValues::Stand);
    }
}

bool HVXArrayController::moveChangedObjects(QList<const QObject*>& changed,
                                            QDeadlineTimer deadline) {
    if (changed.size() > kMovedOneByOne || !m_shownValuesKnown) return false;
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    for (const QObject* address : changed) {
        const auto row = rows.constFind(address);
        if (!address || row == rows.constEnd()) continue;
        const bool wasShown = arrangedRowOf(*row) < m_arranged.size();
        if (wasShown != matchesContentRow(*row)) return false;
    }
    qsizetype next = 0;
    do {
        const QObject* address = changed[next++];
        const auto row = rows.constFind(address);
        if (!address || row == rows.constEnd()) continue;
        const qsizetype from = arrangedRowOf(*row);
        if (from == m_arranged.size()) continue;
        Placed place{*row, sortValues(*m_content[*row])};
        // A binary search among the other rows, as they stand without this one.
        qsizetype low = 0;
        qsizetype high = m_arranged.size() - 1;
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (shownBefore(middle < from ? middle : middle + 1, place)) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        replaceValues(m_shownValues[size_t(*row)], std::move(place.values));
        if (low != from) moveArranged(from, low);
    } while (next < changed.size() && !deadline.hasExpired());
    changed.remove(0, next);
    return true;
}

void HVXArrayController::moveArranged(qsizetype from, qsizetype to) {
    emit arrangedObjectAboutToBeMoved(int(from), int(to));
    const auto moveIn = [from, to](auto begin) {
        if (to < from) {
            std::rotate(begin + to, begin + from, begin + from + 1);
        } else {
            std::rotate(begin + from, begin + from + 1, begin + to + 1);
        }
    };
    moveIn(m_arranged.begin());
    moveIn(m_arrangedRows.begin());
    for (int& selected : m_selection) {
        if (selected == from) {
            selected = int(to);
        } else if (from < to && selected > from && selected <= to) {
            --selected;
        } else if (to < from && selected >= to && selected < from) {
            ++selected;
        }
    }
    std::sort(m_selection.begin(), m_selection.end());
    emit arrangedObjectMoved(int(from), int(to));
}

void HVXArrayController::setArrangedObjects(QList<Object> arranged,
                                            std::vector<qsizetype> contentRows,
                                            ShownValues shownValues) {
    const KeptSelection selected = keptSelection(true);
    m_arranged = std::move(arranged);
    m_arrangedRows = std::move(contentRows);
    if (shownValues == ShownValues::Forgotten) {
        releaseOffMainThread(std::exchange(m_shownValues, {}));
        m_shownValuesKnown = false;
    }
    announceArrangedObjects(selected);
}

void HVXArrayController::announceArrangedObjects(const KeptSelection& selected) {
    const QList<int> rows = rowsOf(selected);
    const bool selectionMoved = rows != m_selection;
    m_selection = rows;
    emit arrangedObjectsChanged();
    if (selectionMoved) emit selectionChanged();
}

void HVXArrayController::setSelectionIndexes(QList<int> rows) {
    rows.removeIf([this](int row) { return row < 0 || row >= m_arranged.size(); });
    if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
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

HVXArrayController::KeptSelection HVXArrayController::keptSelection(bool contentStays) const {
    KeptSelection kept;
    if (m_selection.isEmpty()) return kept;
    const bool rowsKnown = contentStays && m_arrangedRows.size() == size_t(m_arranged.size()) &&
                           std::all_of(m_selection.begin(), m_selection.end(), [this](int row) {
                               const qsizetype contentRow = m_arrangedRows[size_t(row)];
                               return contentRow < m_content.size() &&
                                      m_content[contentRow].get() == m_arranged[row].get();
                           });
    if (rowsKnown) {
        kept.contentRows.assign(size_t(m_content.size()), false);
        for (int row : m_selection) kept.contentRows[size_t(m_arrangedRows[size_t(row)])] = true;
    } else {
        kept.objects.reserve(m_selection.size());
        for (int row : m_selection) kept.objects.insert(m_arranged[row].get());
    }
    return kept;
}

QList<int> HVXArrayController::rowsOf(const QList<Object>& objects) const {
    KeptSelection kept;
    kept.objects.reserve(objects.size());
    for (const Object& object : objects) kept.objects.insert(object.get());
    return rowsOf(kept);
}

QList<int> HVXArrayController::rowsOf(KeptSelection kept) const {
    QList<int> rows;
    if (!kept.contentRows.empty()) {
        if (m_arrangedRows.size() == size_t(m_arranged.size()) &&
            kept.contentRows.size() == size_t(m_content.size())) {
            for (qsizetype row = 0; row < m_arranged.size(); ++row) {
                const qsizetype contentRow = m_arrangedRows[size_t(row)];
                if (kept.contentRows[size_t(contentRow)] &&
                    m_content[contentRow].get() == m_arranged[row].get())
                    rows.append(int(row));
            }
            return rows;
        }
        for (size_t contentRow = 0; contentRow < kept.contentRows.size(); ++contentRow) {
            if (kept.contentRows[contentRow])
                kept.objects.insert(m_content[qsizetype(contentRow)].get());
        }
    }
    // A scan of the rows in order, ended when every object is found: no table of all the rows.
    for (qsizetype row = 0; row < m_arranged.size() && !kept.objects.isEmpty(); ++row) {
        if (kept.objects.remove(m_arranged[row].get())) rows.append(int(row));
    }
    return rows;
}

void HVXArrayController::setSelectedObjects(const QList<Object>& objects) {
    setSelectionIndexes(rowsOf(objects));
}
