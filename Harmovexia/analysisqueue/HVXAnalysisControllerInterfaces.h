#pragma once
/*
 * What the analysis queue controller asks of the parts of the application around it. Each is an
 * abstract class whose default answers serve a controller that has no such part connected:
 * - HVXAnalysisApplicationDelegate: analysis is enabled; showing the analysis queue does
 *   nothing; the alert about a DJ program holding its collection is not shown and declines the
 *   retry, with one log line; files taken out of the queue are only logged (as they are anyway).
 * - HVXAnalysisSidebarSelection: the analysis-queue item is selected (neither the library nor a
 *   user collection), so the reanalysis shortcut stays off; selecting it again does nothing.
 * - HVXMissingFilesWindow: logs the paths of the songs whose files are missing.
 * - HVXAnalysisPlayer: there is no default; without a player the controller skips the step that
 *   hands the player its stored song.
 * All calls come on the main thread.
 */
#include <QList>
#include <memory>

#include "HVXFileRefusal.h"
#include "platform/foundation/HVXError.h"

class HVXDataSong;

class HVXAnalysisApplicationDelegate {
public:
    virtual ~HVXAnalysisApplicationDelegate() = default;
    // YES while a required update blocks analysis.
    virtual bool analysisIsDisabled() const { return false; }
    virtual void goToAnalysisQueue() {}
    // Shows the alert when a DJ program holds its collection file; YES when the user chose to
    // try again (declining cancels both DJ saves).
    virtual bool alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
        const HVXError& error);
    // Tells the user which queued files left the queue unanalysed, each with why.
    virtual void tellUserOfDroppedFiles(const HVXRefusedFiles&) {}
};

class HVXAnalysisSidebarSelection {
public:
    virtual ~HVXAnalysisSidebarSelection() = default;
    virtual bool isLibrarySelected() const { return false; }
    virtual bool isUserCollectionSelected() const { return false; }
    virtual void selectAnalysisFolder() {}
};

class HVXMissingFilesWindow {
public:
    virtual ~HVXMissingFilesWindow() = default;
    virtual void setFiles(const QList<std::shared_ptr<HVXDataSong>>& songs);
    virtual void showWindow() {}
};

class HVXAnalysisPlayer {
public:
    virtual ~HVXAnalysisPlayer() = default;
    virtual std::shared_ptr<HVXDataSong> song() const = 0;
    // Reloads the audio only when the path changes.
    virtual void setSong(const std::shared_ptr<HVXDataSong>& song) = 0;
};
