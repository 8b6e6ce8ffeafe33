#pragma once
/*
 * A list of objects as a view shows it: the content, arranged (filtered by a predicate, then
 * sorted by keys), and a selection of arranged rows kept by object across re-arranging. The
 * content is sorted once and kept in that order, so that a new filter only tests the rows; a new
 * content drawn from the previous one (a collection of the library, or the library with a few
 * songs added) takes its order from it, and the larger content's order is set aside for a return
 * to it (the library shown again after a collection).
 *
 * Values are read through a key-path reader (by default the objects' Qt properties, a dotted path
 * stepping through QObject-valued properties), so songs, queue rows and tag items all filter and
 * sort the same way.
 *
 * A new order for a long content is sorted on a worker thread: the values are read on the main
 * thread into plain values, a few milliseconds' worth at a main-loop turn (kept per row for the
 * last few keys until the row changes), sorted off it, and the result is shown on the main
 * thread. Meanwhile the list shows the previous order, and
 * changes go on as usual; rows that arrive or change meanwhile are placed into the new order when
 * it is shown, a new content or values read anew make it sort again, and a newer order replaces it.
 * Main thread only.
 */
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/arraycontroller/HVXSortValue.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"  // HVXSortDescriptor
#include "platform/managedobjects/HVXPredicate.h"

class HVXArrayController : public QObject {
    Q_OBJECT
public:
    using Object = std::shared_ptr<QObject>;
    using KeyPathReader = std::function<QVariant(const QObject& object, const QString& keyPath)>;

    explicit HVXArrayController(QObject* parent = nullptr);
    // Reads a dotted path of Qt properties; an unknown property reads as nil.
    static QVariant readProperty(const QObject& object, const QString& keyPath);

    void setKeyPathReader(KeyPathReader reader);
    QVariant value(const QObject& object, const QString& keyPath) const;

    const QList<Object>& content() const { return m_content; }
    void setContent(QList<Object> content);

    // The order asked for last.
    const QList<HVXSortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(QList<HVXSortDescriptor> descriptors);
    // The order the arranged objects are in: the previous one while a new one is being sorted.
    const QList<HVXSortDescriptor>& arrangedSortDescriptors() const { return m_arrangedOrder; }
    // Whether a new order is being sorted off the main thread.
    bool isSorting() const { return m_pendingSort.has_value(); }
    // From how many content rows on a new order is sorted off the main thread; by default never.
    void setSortsOffMainThreadFrom(qsizetype rows) { m_sortsOffMainThreadFrom = rows; }
    // The main-loop time given at a turn to reading the values such a sort reads (8 ms unless
    // set); each turn reads a few hundred rows at least, and the window answers between turns.
    void setSortReadingPerTurn(int milliseconds) { m_sortReadingPerTurnMs = milliseconds; }

    const std::optional<HVXPredicate>& filterPredicate() const { return m_filter; }
    // None shows every object.
    void setFilterPredicate(std::optional<HVXPredicate> predicate);

    const QList<Object>& arrangedObjects() const { return m_arranged; }
    // Filters and sorts the content again, as after a change of the values it reads.
    void rearrangeObjects();

    // Arranged row numbers, ascending.
    const QList<int>& selectionIndexes() const { return m_selection; }
    void setSelectionIndexes(QList<int> rows);
    QList<Object> selectedObjects() const;
    void setSelectedObjects(const QList<Object>& objects);

signals:
    // The arranged objects changed as a whole.
    void arrangedObjectsChanged();
    // One object is about to enter the arranged objects at row, then has entered it; the rows
    // from there on, selected ones too, move down by one.
    void arrangedObjectAboutToBeInserted(int row);
    void arrangedObjectInserted(int row);
    // One object is about to move from one arranged row to another, then has moved; the rows
    // between, selected ones too, shift by one towards its old place.
    void arrangedObjectAboutToBeMoved(int from, int to);
    void arrangedObjectMoved(int from, int to);
    void selectionChanged();
    // The arranged objects are in the order asked for, sorted at once or off the main thread.
    void arrangedSortDescriptorsChanged();

protected:
    // The content as arranged: filtered, then sorted. Subclasses may add or move items.
    virtual QList<Object> arrangeObjects(const QList<Object>& objects) const;
    // The value an object sorts by under a descriptor's key: by default the key path's value.
    virtual QVariant sortValue(const QObject& object, const QString& key) const;
    // A sort off the main thread reads a key's plain value on the main thread and, where the key
    // has a preparation, turns it into the sort value on its worker: what sortValue() gives must
    // equal the preparation of plainSortValue(). A preparation runs on any thread. By default
    // the plain value is the sort value, and no key has one.
    using SortValuePreparation = std::function<QVariant(const QVariant& plain)>;
    virtual QVariant plainSortValue(const QObject& object, const QString& key) const {
        return sortValue(object, key);
    }
    virtual SortValuePreparation sortValuePreparation(const QString& key) const {
        Q_UNUSED(key);
        return {};
    }
    // Whether the filter shows the object: by default the predicate read through the key paths.
    virtual bool matches(const QObject& object) const;
    // Whether the filter shows the content's row: by default matches() of its object. Subclasses
    // that keep what they test by content row look it up here.
    virtual bool matchesContentRow(qsizetype row) const;
    // Called when the content was replaced by a new one, before it is arranged.
    virtual void contentDidChange(const QList<Object>& previous) { Q_UNUSED(previous); }
    // Appends objects to the content and places each shown one among the arranged rows on its
    // own, by a binary search on its sort values: an object arriving in a long list costs no walk
    // over the list. Objects the content holds already are skipped. Only for subclasses that
    // arrange the content plainly, filtered and then sorted.
    void addContentObjects(const QList<Object>& added);
    // Called when objects were appended to the content from row first on, before they are placed.
    virtual void contentDidGrow(qsizetype first) { Q_UNUSED(first); }
    // Takes objects out of the content: the rows that stay keep their order, the values they
    // were sorted and placed by, and their selection, and nothing is read or sorted again, so that
    // objects leaving a long list cost one pass over it. Objects the content does not hold are
    // skipped. Only for subclasses that arrange the content plainly, filtered and then sorted.
    void removeContentObjects(const QList<const QObject*>& removed);
    // Called when rows left the content, before the arranged rows follow: each former row's new
    // row, or kRowLeft.
    static constexpr qsizetype kRowLeft = -1;
    virtual void contentDidShrink(const std::vector<qsizetype>& newRows) { Q_UNUSED(newRows); }
    // Drops the entries of a container by content row whose rows left, moving the others to
    // their new rows.
    template <class Rows>
    static void keepRowsThatStay(Rows& byRow, const std::vector<qsizetype>& newRows) {
        using Index = decltype(byRow.size());
        Index kept = 0;
        for (Index row = 0; row < byRow.size(); ++row) {
            if (size_t(row) < newRows.size() && newRows[size_t(row)] == kRowLeft) continue;
            if (kept != row) {
                if constexpr (std::is_same_v<typename Rows::value_type, HVXSortKey>) {
                    replaceValues(byRow[kept], std::move(byRow[row]));
                } else {
                    byRow[kept] = std::move(byRow[row]);
                }
            }
            ++kept;
        }
        byRow.resize(kept);
    }
    // Drops the content rows that left from a list of content rows, and renumbers the others.
    static void renumberRows(std::vector<qsizetype>& rows, const std::vector<qsizetype>& newRows);
    // As rearrangeObjects() after a change of these content objects' values alone: only they are
    // tested and placed again (equal sort values in content order), the other rows keep their
    // order and the sort values they were placed by, and nothing is announced when no row moved.
    // Values they sort by that changed were forgotten as they changed (forgetSortValuesOf).
    // Takes objects from the front of changed until the deadline passes (at least one), so that a
    // long list of changes can be spread over several calls; the rest stay in changed. Only for
    // subclasses that arrange the content plainly, filtered and then sorted.
    void rearrangeChangedObjects(QList<const QObject*>& changed,
                                 QDeadlineTimer deadline = QDeadlineTimer::Forever);
    // As setFilterPredicate() for a predicate that shows no object the current one hides, while
    // the values the arrangement read stand: only the arranged rows are tested again.
    void narrowFilterPredicate(std::optional<HVXPredicate> predicate);
    // Whether the arranged rows are the content's plain arrangement, from values that stand.
    bool arrangementStands() const { return m_sortedContentIsKnown && m_unsortedRows.empty(); }
    // Each content object's row, made when first needed after a change of the content.
    const QHash<const QObject*, qsizetype>& contentRows() const;
    // While setContent() runs (in contentDidChange()): each previous content row's row in the
    // new content, -1 where its object left; looked up once for all that keep something by row.
    const std::vector<qsizetype>& rowsOfPreviousContent() const;
    // Values the rows sort by may have changed: the next arrangement sorts the content again.
    void forgetSortedContent();
    // Values these content objects sort by may have changed: the next arrangement places them
    // again among the sorted content's other rows, which keep their order. The values the shown
    // rows were placed by are kept for rearrangeChangedObjects().
    void forgetSortValuesOf(const QList<const QObject*>& objects);
    // Values these objects sort by may have changed while they are not in the content: a sorted
    // content set aside (see setContent) places them again when it is taken back.
    void forgetSetAsideSortValuesOf(const QList<const QObject*>& objects);
    // Lets a sorted content set aside go (objects it holds were deleted).
    void forgetSetAside() { m_setAside.reset(); }
    // Each content row once, in the order the content was last sorted in (rows whose values
    // changed since at their old places), the filter aside; in content order while no order is
    // known. Nothing is sorted or placed: the arrangement stands as it was.
    std::vector<qsizetype> sortedContentRows() const;
    // Frees a container of plain values (no objects) on a worker thread: a table of many rows'
    // values is many small blocks, which the main thread need not wait for.
    template <class Held>
    static void releaseOffMainThread(Held&& held) {
        if (held.empty()) return;
        auto dropped = std::make_shared<std::decay_t<Held>>(std::move(held));
        HVXDispatchQueue::globalAsync([dropped] { std::decay_t<Held>().swap(*dropped); });
    }

private:
    // An arranged row's place in the content and the sort values it was placed by.
    struct Placed {
        qsizetype contentRow;
        HVXSortKey values;

        Placed(qsizetype row, const HVXSortKey& sortValues) : contentRow(row), values(sortValues) {}
        Placed(qsizetype row, HVXSortKey&& sortValues)
            : contentRow(row), values(std::move(sortValues)) {}
        Placed(const Placed&) = default;
        Placed(Placed&&) noexcept = default;
        Placed& operator=(const Placed&) = default;
        Placed& operator=(Placed&& other) noexcept {
            if (this == &other) return *this;
            contentRow = other.contentRow;
            replaceValues(values, std::move(other.values));
            return *this;
        }
    };

    // Values moved onto values held on the heap would leak that block (QVarLengthArray of Qt 6.4
    // drops it): they are made anew instead.
    static void replaceValues(HVXSortKey& held, HVXSortKey&& values) {
        std::destroy_at(&held);
        std::construct_at(&held, std::move(values));
    }

    HVXSortKey sortValues(const QObject& object) const;
    // The order's keys' values are kept from now on, the least recently used key's let go when
    // too many keys are kept.
    void keepValuesOf(const QList<HVXSortDescriptor>& order);
    // Rows' plain values as read on the main thread, each row's values under the order in turn,
    // and each key's preparation; they are prepared for comparing (HVXSortValue) on the worker
    // that sorts them.
    struct ReadValues {
        std::vector<qsizetype> contentRows;
        std::vector<QVariant> values;
        std::vector<SortValuePreparation> preparations;
    };
    // Appends the content rows from one to another to read, with their plain values under the
    // order; values of rows that stand are taken from those kept, the others read.
    void readSortValues(const QList<HVXSortDescriptor>& order, qsizetype from, qsizetype to,
                        ReadValues& read);
    // The read rows with their values prepared, in content order. Any thread.
    static std::vector<Placed> preparedRows(const ReadValues& read);
    // The plain values one key read, by content row, kept until the row changes or the content is
    // replaced: the values a sort read, handed back by its worker once it sorted them.
    struct KeptValues {
        QString key;
        std::vector<QVariant> values;
        std::vector<bool> known;
    };
    void forgetKeptValues();
    // Sorts rows by their values under the order, then by content row. Any thread.
    static std::vector<Placed> sortPlaced(std::vector<Placed> rows,
                                          const QList<HVXSortDescriptor>& order);
    // Reads the rows' values for the order asked for, a few milliseconds' worth at a main-loop
    // turn, and sorts them on a worker thread; reads and sorts again when the values are replaced
    // meanwhile, until runs are used up, then sorts at once.
    void sortOffMainThread(int runs);
    void readPendingSortValues();
    // Sorts by the order asked for on the main thread, dropping a sort running off it.
    void sortAtOnce();
    // Shows the rows a sort off the main thread gave, unless a newer sort was asked for since;
    // sorts again when the content or the values it read were replaced meanwhile.
    void sortedOffMainThread(quint64 ticket, std::vector<Placed> sorted, ReadValues read);
    // Keeps the values a sort read of the rows before rowsRead, but those of the rows changed
    // since.
    void keepReadValues(const QList<HVXSortDescriptor>& order, ReadValues read, qsizetype rowsRead,
                        const std::vector<qsizetype>& changedRows);
    // While setContent() runs, takes the sorted content from the previous content's when every
    // object of the content but a few was in it, the few to be placed among the others: false
    // when more were not, or that order is not known. The previous order is of no use after
    // either way, unless keptPrevious takes it: its values are then copied, not moved, and it
    // moves to keptPrevious.
    bool takeSortedContentFromPrevious(std::vector<Placed>* keptPrevious = nullptr);
    // Whether the sorted content of a content left for a smaller one drawn from it (the library
    // left for one of its collections) is to be kept: not when a larger one is kept already.
    bool setsAside(const QList<Object>& previous) const;
    // Takes the sorted content set aside when the content is that content again, in the order
    // shown: the objects whose values changed meanwhile are placed again. False when none fits.
    bool takeSetAside();
    // The content's rows in sorted order, unfiltered; made when first needed after a change of
    // the content, the order or the values.
    const std::vector<Placed>& sortedContent() const;
    // Moves the rows whose values may have changed to their places in the sorted content.
    void placeUnsortedRows() const;
    // The content filtered, in its sorted order.
    QList<Object> arrangeContent() const;
    // Arranges the content again from the sorted content while it is known.
    void arrange();
    // Orders by the sort values, then by the row in the content.
    bool arrangedBefore(qsizetype leftRow, const HVXSortKey& left, qsizetype rightRow,
                        const HVXSortKey& right) const;
    bool arrangedBefore(const Placed& left, const Placed& right) const {
        return arrangedBefore(left.contentRow, left.values, right.contentRow, right.values);
    }
    // Whether the arranged row goes before the row placed by these values, by the values it was
    // placed by.
    bool shownBefore(qsizetype arrangedRow, const Placed& place) const;
    // Finds the values each arranged row was placed by when they are not kept: in the sorted
    // content for a plain arrangement, else by reading the values again.
    void readShownValues();
    // The arranged row of a content row, by a binary search on the values it was placed by; the
    // number of arranged rows when it is not shown. Only while the shown values are known.
    qsizetype arrangedRowOf(qsizetype contentRow) const;
    // Takes the arranged objects, keeping the selected objects selected; contentRows holds their
    // content rows, or is empty when unknown. The shown values are kept when they stand for the
    // new arrangement.
    enum class ShownValues { Forgotten, Stand };
    void setArrangedObjects(QList<Object> arranged, std::vector<qsizetype> contentRows = {},
                            ShownValues shownValues = ShownValues::Forgotten);
    // The selected objects, to be found again among the arranged objects once they change: by
    // content row while the arranged rows' content rows are known and the content stays (no
    // look-up by address), else by address.
    struct KeptSelection {
        std::vector<bool> contentRows;
        QSet<const QObject*> objects;
    };
    KeptSelection keptSelection(bool contentStays) const;
    // Tells that the arranged objects changed, and the selection when the objects selected
    // before (selected) moved.
    void announceArrangedObjects(const KeptSelection& selected);
    // Orders two objects by their values of the sort descriptors' keys, in the descriptors' order.
    bool sortsBefore(const HVXSortKey& left, const HVXSortKey& right) const;
    // Below zero, zero or above zero as left sorts before, with or after right, in the order the
    // arranged objects are in, or in the order given.
    int sortOrder(const HVXSortKey& left, const HVXSortKey& right) const {
        return sortOrder(m_arrangedOrder, left, right);
    }
    // From the descriptor at from on, the ones before having been compared.
    static int sortOrder(const QList<HVXSortDescriptor>& order, const HVXSortKey& left,
                         const HVXSortKey& right, qsizetype from = 0);
    QList<int> rowsOf(const QList<Object>& objects) const;
    QList<int> rowsOf(KeptSelection kept) const;
    // The arranged row before which a row placed by these values goes.
    qsizetype arrangedRowFor(const Placed& place) const;
    // Puts the row placed by these values at the arranged row, moving the selection below it down.
    void insertArranged(qsizetype at, Placed place);
    // As rearrangeChangedObjects() for one changed object that stays shown (or hidden): it moves
    // from its old place to its new one, the rows between shifting by one, and the list is not
    // made anew. False, with nothing done, for more objects, or when it enters or leaves the
    // shown rows.
    bool moveChangedObjects(QList<const QObject*>& changed, QDeadlineTimer deadline);
    // Moves the arranged row from one place to another, with its content row and selection.
    void moveArranged(qsizetype from, qsizetype to);

    KeyPathReader m_reader;
    QList<Object> m_content;
    mutable QHash<const QObject*, qsizetype> m_contentRows;
    // The content setContent() replaces, while it runs, and its rows' rows in the new content.
    const QList<Object>* m_previousContent = nullptr;
    mutable std::optional<std::vector<qsizetype>> m_rowsOfPreviousContent;
    QList<HVXSortDescriptor> m_sortDescriptors;
    // The order the sorted content, the shown values and the arranged objects are in.
    QList<HVXSortDescriptor> m_arrangedOrder;
    qsizetype m_sortsOffMainThreadFrom = std::numeric_limits<qsizetype>::max();
    // A sort running off the main thread: its order, the values read so far, of the content rows
    // before rowsRead (once it is sorting, rows from there on arrived since), the rows whose
    // values changed since they were read, whether its values are of no use (the content was
    // replaced, or values were read anew), and how often it may read again.
    struct PendingSort {
        quint64 ticket = 0;
        QList<HVXSortDescriptor> order;
        bool reading = true;
        ReadValues read;
        qsizetype rowsRead = 0;
        std::vector<qsizetype> changedRows;
        bool readAgain = false;
        int runsLeft = 0;
    };
    QTimer m_reading;
    int m_sortReadingPerTurnMs = 8;
    std::optional<PendingSort> m_pendingSort;
    quint64 m_sortTickets = 0;
    // Values read for sorting, by key, most recently used first.
    std::vector<KeptValues> m_keptValues;
    std::optional<HVXPredicate> m_filter;
    QList<Object> m_arranged;
    // The rows of the last plain arrangement of the content, with their content rows.
    mutable std::vector<qsizetype> m_lastArrangedRows;
    mutable QList<Object> m_lastArrangedObjects;
    mutable std::vector<Placed> m_sortedContent;
    // A sorted content set aside: its objects, their order and sorted rows, and the objects whose
    // values changed since. Let go when the values read change.
    struct SetAside {
        QList<Object> content;
        QList<HVXSortDescriptor> order;
        std::vector<Placed> sorted;
        QSet<const QObject*> changed;
    };
    std::optional<SetAside> m_setAside;
    mutable bool m_sortedContentIsKnown = false;
    // Content rows whose sort values may have changed since the sorted content was made.
    mutable std::vector<qsizetype> m_unsortedRows;
    // Content rows from this one on were appended since the sorted content was last placed:
    // they wait at its end, with no values, to be placed.
    mutable qsizetype m_appendedFrom = 0;
    // The content row of each arranged row, in their order; empty while unknown. Known without
    // the shown values, the rows are sorted content rows in their sorted order.
    std::vector<qsizetype> m_arrangedRows;
    // The values each arranged row was placed by, kept by content row so that a row entering or
    // moving touches no other row's; read when first needed after an arrangement, and known only
    // with m_arrangedRows. A hidden row's values are left over from when it was shown, if ever.
    std::vector<HVXSortKey> m_shownValues;
    bool m_shownValuesKnown = false;
    QList<int> m_selection;
};
