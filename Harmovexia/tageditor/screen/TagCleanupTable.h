#pragma once
/*
 * TagCleanupTable: what the clean-up screen and its panels need of the tag table controller
 * they embed: its controller to place, its rows, its table view and a reload; the mouse-down
 * reset that ends a region gesture before a run; and the screen and the collections it is given.
 * Main thread.
 */
class HVXArrayController;
class HVXViewController;
class TagCleanupViewController;
class TagEditingFilesController;
class TagEditingTableView;

class TagCleanupTable {
public:
    virtual ~TagCleanupTable() = default;

    virtual HVXViewController& viewController() = 0;
    virtual TagEditingFilesController* filesController() const = 0;
    // None until the controller's view is loaded.
    virtual TagEditingTableView* tableView() const = 0;
    virtual void reloadData() = 0;
    // Forgets the table's mouse-down record and redraws the edge cells of its selected region.
    virtual void resetMouseDownInfo() = 0;
    virtual void setTagCleanupViewController(TagCleanupViewController* screen) = 0;
    virtual void setCollectionsController(HVXArrayController* controller) = 0;
};
