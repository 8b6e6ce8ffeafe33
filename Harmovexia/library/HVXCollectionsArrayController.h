#pragma once
/*
 * The collections sidebar's list: the analysis-queue item (while included and set), the stored
 * collections with the library first, and behind the library "Improve Tracks" then "Recently
 * Added", each only while it holds songs. It answers which kind of item is selected and guards
 * removal: the library and built-in items beep, an empty user collection goes unasked, one with
 * songs only when the removal panel answers 1. Main thread only.
 */
#include <QHash>
#include <memory>

#include "Harmovexia/shell/HVXAnalysisControllerInterfaces.h"
#include "platform/arraycontroller/HVXArrayController.h"

class HVXBrowserAsker;
class HVXDataCollection;
class HVXDataRecentsCollection;
class HVXDataSmartCollection;

class HVXCollectionsArrayController : public HVXArrayController,
                                      public HVXAnalysisSidebarSelection {
    Q_OBJECT
public:
    explicit HVXCollectionsArrayController(HVXBrowserAsker& asker, QObject* parent = nullptr);
    ~HVXCollectionsArrayController() override;

    // The analysis-queue item, made by the view layer; shown first while included.
    Object analysisFolder() const;
    void setAnalysisFolder(Object item);
    bool includesAnalysisFolder() const { return m_includesAnalysisFolder; }
    void setIncludesAnalysisFolder(bool includes);

    std::shared_ptr<HVXDataCollection> libraryCollection() const { return m_libraryCollection; }
    std::shared_ptr<HVXDataSmartCollection> improveCollection() const { return m_improve; }
    std::shared_ptr<HVXDataRecentsCollection> recentlyAddedCollection() const { return m_recents; }

    // Shows "Recently Added" after the first analysis.
    void fileWasAnalyzed();

    bool isUserCollectionSelected() const override;
    bool isLibrarySelected() const override;
    void selectAnalysisFolder() override;
    bool isAnalysisFolderSelected() const;
    bool isImproveCollectionSelected() const;
    bool isSmartFolderSelected() const;

    bool mayRemoveCollection(const Object& item);
    // Removes the selection when the last selected item may go.
    void removeSelection();
    // Removes each object that may go, deleting stored ones from their store.
    void removeObjects(const QList<Object>& objects);

protected:
    QList<Object> arrangeObjects(const QList<Object>& objects) const override;

private:
    Object lastSelected() const;
    void removeObjectsFromContent(const QList<Object>& objects);
    void watchSongCount(const std::shared_ptr<HVXDataSmartCollection>& collection);

    HVXBrowserAsker& m_asker;
    bool m_includesAnalysisFolder = true;
    Object m_analysisFolder;
    mutable std::shared_ptr<HVXDataCollection> m_libraryCollection;
    std::shared_ptr<HVXDataSmartCollection> m_improve;
    std::shared_ptr<HVXDataRecentsCollection> m_recents;
    QHash<const QObject*, qsizetype> m_songCounts;
};
