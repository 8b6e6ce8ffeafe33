#pragma once
/*
 * TagCleanupTable: what the clean-up screen and its panels need of the tag table controller
 * they embed: its controller to place, its rows, its table view and a reload; and the screen and
 * the collections it is given.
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
    virtual void setTagCleanupViewController(TagCleanupViewController* screen) = 0;
    virtual void setCollectionsController(HVXArrayController* controller) = 0;
};
