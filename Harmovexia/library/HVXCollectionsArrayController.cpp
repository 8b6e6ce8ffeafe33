#include "HVXCollectionsArrayController.h"

#include "Harmovexia/library/HVXBrowserAsker.h"
#include "Harmovexia/library/HVXDatabaseController.h"
#include "Harmovexia/tageditor/HVXDataSong+Tags.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"

namespace {

const double kRecentInterval = 86400.0;

QVariant collectionValue(const QObject& object, const QString& keyPath) {
    if (auto* stored = dynamic_cast<const HVXManagedObject*>(&object))
        return stored->value(keyPath);
    return HVXArrayController::readProperty(object, keyPath);
}

bool holdsSongs(const HVXDataSongCollection& collection) { return !collection.songs().isEmpty(); }

// "Improve Tracks": its predicate reads the songs' display values, which the store cannot.
class HVXImproveTracksCollection : public HVXDataSmartCollection {
public:
    QList<std::shared_ptr<HVXDataSong>> songs() const override {
        if (!libraryCollection()) return {};
        QList<std::shared_ptr<HVXDataSong>> matching;
        for (const auto& song : libraryCollection()->songs()) {
            const bool matches = predicate()->evaluate([&](const QString& keyPath) {
                if (keyPath == QLatin1String("shouldPostProcess")) {
                    return QVariant(HVXDataSongTags::shouldPostProcess(*song));
                }
                return HVXManagedObjectContext::valueForKeyPath(*song, keyPath);
            });
            if (matches) matching.append(song);
        }
        return matching;
    }
};

}  // namespace

HVXCollectionsArrayController::HVXCollectionsArrayController(HVXBrowserAsker& asker,
                                                             QObject* parent)
    : HVXArrayController(parent),
      m_asker(asker),
      m_improve(std::make_shared<HVXImproveTracksCollection>()),
      m_recents(std::make_shared<HVXDataRecentsCollection>()) {
    m_improve->setName(QStringLiteral("Improve Tracks"));
    m_improve->setPredicate(HVXPredicate::compare(QStringLiteral("shouldPostProcess"),
                                                  HVXPredicate::Operator::Equal, true));
    m_recents->setName(tr("Recently Added"));
    m_recents->setInterval(kRecentInterval);
    watchSongCount(m_improve);
    watchSongCount(m_recents);
    setKeyPathReader(&collectionValue);
    setSortDescriptors(HVXDatabaseController::collectionSortDescriptors());
}

HVXCollectionsArrayController::~HVXCollectionsArrayController() {
    m_improve->disconnect(this);
    m_recents->disconnect(this);
}

void HVXCollectionsArrayController::watchSongCount(
    const std::shared_ptr<HVXDataSmartCollection>& collection) {
    m_songCounts.insert(collection.get(), collection->songs().size());
    connect(collection.get(), &HVXDataSmartCollection::songsChanged, this,
            [this, item = collection.get()] {
                const qsizetype count = item->songs().size();
                const qsizetype before = m_songCounts.value(item);
                m_songCounts.insert(item, count);
                if (count != before && (count == 0 || before == 0)) rearrangeObjects();
            });
}

HVXArrayController::Object HVXCollectionsArrayController::analysisFolder() const {
    return m_includesAnalysisFolder ? m_analysisFolder : nullptr;
}

void HVXCollectionsArrayController::setAnalysisFolder(Object item) {
    m_analysisFolder = std::move(item);
    rearrangeObjects();
}

void HVXCollectionsArrayController::setIncludesAnalysisFolder(bool includes) {
    if (includes == m_includesAnalysisFolder) return;
    m_includesAnalysisFolder = includes;
    rearrangeObjects();
}

QList<HVXArrayController::Object> HVXCollectionsArrayController::arrangeObjects(
    const QList<Object>& objects) const {
    QList<Object> arranged;
    if (const Object folder = analysisFolder()) arranged.append(folder);
    arranged.append(HVXArrayController::arrangeObjects(objects));
    if (!m_libraryCollection) {
        for (const Object& object : arranged) {
            auto collection = std::dynamic_pointer_cast<HVXDataCollection>(object);
            if (!collection || !collection->isLibraryCollection()) continue;
            m_libraryCollection = collection;
            m_improve->setLibraryCollection(collection);
            m_recents->setLibraryCollection(collection);
            break;
        }
    }
    if (m_libraryCollection) {
        const qsizetype position = std::min<qsizetype>(analysisFolder() ? 2 : 1, arranged.size());
        if (holdsSongs(*m_recents)) arranged.insert(position, m_recents);
        if (holdsSongs(*m_improve)) arranged.insert(position, m_improve);
    }
    return arranged;
}

void HVXCollectionsArrayController::fileWasAnalyzed() {
    if (!arrangedObjects().contains(m_recents)) rearrangeObjects();
}

HVXArrayController::Object HVXCollectionsArrayController::lastSelected() const {
    const QList<Object> selected = selectedObjects();
    return selected.isEmpty() ? nullptr : selected.last();
}

bool HVXCollectionsArrayController::isUserCollectionSelected() const {
    const auto collection = std::dynamic_pointer_cast<HVXDataSongCollection>(lastSelected());
    return collection && collection->isUserCollection();
}

bool HVXCollectionsArrayController::isLibrarySelected() const {
    const Object selected = lastSelected();
    return selected && selected == m_libraryCollection;
}

void HVXCollectionsArrayController::selectAnalysisFolder() {
    if (const Object folder = analysisFolder()) setSelectedObjects({folder});
}

bool HVXCollectionsArrayController::isAnalysisFolderSelected() const {
    const Object folder = analysisFolder();
    return folder && lastSelected() == folder;
}

bool HVXCollectionsArrayController::isImproveCollectionSelected() const {
    return lastSelected() == m_improve;
}

bool HVXCollectionsArrayController::isSmartFolderSelected() const {
    return bool(std::dynamic_pointer_cast<HVXDataSmartCollection>(lastSelected()));
}

bool HVXCollectionsArrayController::mayRemoveCollection(const Object& item) {
    const auto collection = std::dynamic_pointer_cast<HVXDataCollection>(item);
    if (!collection || !collection->isUserCollection()) {
        m_asker.beep();
        return false;
    }
    if (collection->songs().isEmpty()) return true;
    const QString message = tr("You are about to permanently remove the collection '%1' from "
                               "your results database. You cannot undo this operation.")
                                .arg(collection->name());
    return m_asker.runRemoveCollectionPanel(message) == 1;
}

void HVXCollectionsArrayController::removeSelection() {
    if (!mayRemoveCollection(lastSelected())) return;
    removeObjectsFromContent(selectedObjects());
}

void HVXCollectionsArrayController::removeObjects(const QList<Object>& objects) {
    QList<Object> removable;
    for (const Object& object : objects) {
        if (mayRemoveCollection(object)) removable.append(object);
    }
    removeObjectsFromContent(removable);
}

void HVXCollectionsArrayController::removeObjectsFromContent(const QList<Object>& objects) {
    if (objects.isEmpty()) return;
    QList<Object> remaining = content();
    for (const Object& object : objects) {
        remaining.removeAll(object);
        const auto stored = std::dynamic_pointer_cast<HVXManagedObject>(object);
        if (stored && stored->managedObjectContext()) {
            stored->managedObjectContext()->deleteObject(stored);
        }
    }
    setContent(remaining);
}
