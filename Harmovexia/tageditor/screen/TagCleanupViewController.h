#pragma once
/*
 * TagCleanupViewController: the tag editor screen. A search field filters the tag table's rows as
 * it is typed; two tabs offer Replace All (searchString by replaceString, "" when none, in
 * propertiesToReplace) and Trim All (propertiesToTrim) over the rows shown, each choice of
 * properties made in an option popover. The screen is the delegate the Global Replace and Remove
 * Extra Spaces panels reach its table through; it shows neither.
 *
 * - Both property lists start as the seven options in option order (Artist, Title, Key, Genre,
 *   Album, Grouping, PrimaryComment); optionsChanged recomputes the list of the popover's set
 *   from its checked boxes, in that order, and a replace change reloads the table.
 * - canReplace: a search text and a replace property; canTrim: a trim property. The option
 *   strings name the properties (PrimaryComment as "Comment") joined with ", ". optionsChanged is
 *   emitted whenever either list changes.
 * - Setting searchString reloads the table (its matches follow); replaceString is only stored.
 * - replaceAll without a search text, and either run without the table's files controller, beep.
 *   A run ends any edit in progress and prints "replaced N instances" or "trimmed N instances"
 *   on standard output when it completes. Below Replace All, replaceProgress reads "Replacing..."
 *   while a run works (rows whose tags are still loading included) and then how many values it
 *   replaced in how many rows, until no unsaved change is left (Save All or Revert All).
 * The screen embeds a TagEditingTableViewController over its files controller, which shows the
 * rows of songsController (filled by the screen's owner), and whose cells highlight the screen's
 * search; the table gets the overlays of TagEditingTableOverlays. Main thread.
 */
#include <QPointer>
#include <memory>

#include "FindReplaceViewController.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/table/TagEditingTableViewController.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "TagEditingTableView.h"
#include "platform/arraycontroller/HVXArrayController.h"

class HVX8SegmentedControl;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TagOptionsTextField;
class TagOptionsViewController;
class TagEditingToolbar;

class TagCleanupViewController : public HVXViewController,
                                 public FindReplaceViewControllerDelegate {
    Q_OBJECT
public:
    TagCleanupViewController();
    ~TagCleanupViewController() override;

    // Artist, Title, Key, Genre, Album, Grouping, PrimaryComment.
    static const TagCleanupProperties& cleanupOptionProperties();
    static QString optionTitle(TagEditingPropertyID property);
    // The options whose boxes tagged 10 to 16 under view are on, in option order.
    static TagCleanupProperties checkedOptionProperties(QWidget& view);

    TagEditingTableViewController& tableViewController() override { return m_tableViewController; }
    TagEditingDataSongsController& songsController() { return m_songsController; }
    // The table's overlays; none until the view is loaded.
    TagEditingTableOverlays* tableOverlays() const { return m_tableOverlays; }

    int selectedTabIndex() const { return m_selectedTabIndex; }
    void selectTab(int tag);

    const QString& searchString() const { return m_searchString; }
    void setSearchString(const QString& text);
    const QString& replaceString() const { return m_replaceString; }
    void setReplaceString(const QString& text) { m_replaceString = text; }

    const TagCleanupProperties& propertiesToReplace() const { return m_propertiesToReplace; }
    const TagCleanupProperties& propertiesToTrim() const { return m_propertiesToTrim; }
    bool canReplace() const;
    bool canTrim() const { return !m_propertiesToTrim.isEmpty(); }
    const QString& replaceProgress() const { return m_replaceProgress; }
    QString replaceOptionsString() const { return optionsString(m_propertiesToReplace); }
    QString trimOptionsString() const { return optionsString(m_propertiesToTrim); }

    HVXArrayController* collectionsController() const { return m_collectionsController; }
    void setCollectionsController(HVXArrayController* controller);

    void optionsChanged(QAbstractButton& sender, TagOptionsViewController& options);
    void searchTags(const QString& query);
    void focusSearchField();
    void replaceAll();
    void trimAll();

    // The screen's parts, for its owner and tests; valid once the view is loaded.
    QLineEdit* searchField() const { return m_searchField; }
    TagEditingToolbar* toolbar() const { return m_toolbar; }
    HVX8SegmentedControl* tabControl() const { return m_tabControl; }
    TagOptionsViewController& replaceOptions() { return *m_replaceOptions; }
    TagOptionsViewController& trimOptions() { return *m_trimOptions; }

signals:
    void selectedTabIndexChanged();
    void stateChanged();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    static QString optionsString(const TagCleanupProperties& properties);
    QWidget* makeReplaceTab();
    QWidget* makeTrimTab();
    QWidget* makeTabRow();
    void updateControls();
    void styleTextFields();
    void reloadTable();
    void endEditing();
    void setReplaceProgress(const QString& line);

    // The search the table's cells highlight: searchString in propertiesToReplace.
    class TableSearch : public TagTableSearch {
    public:
        explicit TableSearch(const TagCleanupViewController& screen) : m_screen(screen) {}
        std::optional<QString> searchString() const override { return m_screen.searchString(); }
        QList<TagEditingPropertyID> propertiesToReplace() const override {
            return m_screen.propertiesToReplace();
        }

    private:
        const TagCleanupViewController& m_screen;
    };

    TagEditingDataSongsController m_songsController;
    TagEditingFilesController m_filesController{&m_songsController};
    TagEditingTableViewController m_tableViewController;
    TableSearch m_tableSearch{*this};
    QPointer<TagEditingTableOverlays> m_tableOverlays;
    std::unique_ptr<NoFilesViewController> m_noFiles;
    int m_selectedTabIndex = 0;
    QString m_searchString;
    QString m_replaceString;
    QString m_replaceProgress;
    TagCleanupProperties m_propertiesToReplace;
    TagCleanupProperties m_propertiesToTrim;
    QPointer<HVXArrayController> m_collectionsController;

    std::unique_ptr<TagOptionsViewController> m_replaceOptions;
    std::unique_ptr<TagOptionsViewController> m_trimOptions;

    QLineEdit* m_searchField = nullptr;
    TagEditingToolbar* m_toolbar = nullptr;
    QWidget* m_songTableContainerView = nullptr;
    QStackedWidget* m_tabs = nullptr;
    HVX8SegmentedControl* m_tabControl = nullptr;
    TagOptionsTextField* m_replaceOptionsField = nullptr;
    TagOptionsTextField* m_trimOptionsField = nullptr;
    QPushButton* m_replaceButton = nullptr;
    QLabel* m_replaceProgressLabel = nullptr;
    QPushButton* m_trimButton = nullptr;
    std::unique_ptr<HVXThemedView> m_themedView;
};
