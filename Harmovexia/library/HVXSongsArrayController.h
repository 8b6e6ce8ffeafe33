#pragma once
/*
 * The song list of the main window: the songs or queue rows of the sidebar's selected item,
 * sorted by the stored order and filtered by the browse pane's search (the selected keys and
 * the search text). The filter is rebuilt when either input asks, when the selected item
 * changes and when "adjust tempo" changes.
 *
 * The sort order is kept in "song table sort descriptors 7.0" as a list of key and direction
 * pairs ({"key", "ascending"}); without one, the list is sorted by analysis date, oldest first.
 * Main thread only.
 */
#include <functional>
#include <memory>

#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/foundation/Observe.h"

class HVXUserDefaults;

class HVXSongsArrayController : public HVXArrayController {
    Q_OBJECT
public:
    using KeysSource = std::function<QStringList()>;
    using TextSource = std::function<QString()>;

    explicit HVXSongsArrayController(HVXUserDefaults& defaults, QObject* parent = nullptr);

    // The key wheel's selected keys and the search field's text.
    void setSearchSources(KeysSource selectedKeys, TextSource searchText);
    // Rebuilds the filter from the search sources.
    void search();
    void selectedCollectionChanged() { search(); }

    // Sorts by the descriptors and stores them as the table's order.
    void sortAndStore(const QList<HVXSortDescriptor>& descriptors);

private:
    QList<HVXSortDescriptor> storedSortDescriptors() const;

    HVXUserDefaults& m_defaults;
    KeysSource m_selectedKeys;
    TextSource m_searchText;
    std::unique_ptr<Observe> m_adjustTempoObservation;
};
