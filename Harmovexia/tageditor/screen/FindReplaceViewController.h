#pragma once
/*
 * The tag editor's two clean-up panels over TagEditingUtilityViewController.
 *
 * FindReplaceViewController ("Global Replace") replaces searchString by replacementString (""
 * when none) in the checked properties of the files controller's shown rows. Its row of
 * property checkboxes shows only the seven text properties; propertiesToSearch is recomputed in
 * display order from the visible checked boxes at load and at every toggle. A change of the
 * search text, of the properties or of active reloads the delegate's tag table. replaceAll ends
 * any edit in progress and the table's mouse-down gesture, starts the run and opens the progress
 * strip, which closes when the run has finished; a run that cannot start (no search text or no
 * files controller) beeps and leaves the strip shut.
 *
 * RemoveExtraSpacesViewController ("Remove Extra Spaces") instead deletes the spaces and tabs at
 * both ends and shortens each run of them inside a value to one character (where the screen's
 * Trim All only trims the ends); it needs no search text. The titles are fixed.
 *
 * The delegate (the clean-up screen) outlives the panel or is cleared first. Main thread.
 */
#include <QPointer>
#include <functional>
#include <memory>

#include "Harmovexia/tageditor/cleanup/TagCleanupProcessingOperation.h"
#include "Harmovexia/tageditor/panels/HideablePanelController.h"
#include "Harmovexia/tageditor/panels/ProgressViewController.h"
#include "Harmovexia/tageditor/panels/PropertyCheckboxesViewController.h"

class QLineEdit;
class TagEditingTableViewController;

class FindReplaceViewControllerDelegate {
public:
    virtual ~FindReplaceViewControllerDelegate() = default;
    virtual TagEditingTableViewController& tableViewController() = 0;
};

// Repaints the table's cells, so that highlights and tints follow, once its view is loaded.
void TagCleanupReloadTable(TagEditingTableViewController& table);

class FindReplaceViewController : public TagEditingUtilityViewController,
                                  public EmbedableViewController {
    Q_OBJECT
public:
    FindReplaceViewController();
    ~FindReplaceViewController() override;

    virtual QString title() const { return tr("Global Replace"); }
    void setTitle(const QString&) {}

    FindReplaceViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(FindReplaceViewControllerDelegate* delegate) { m_delegate = delegate; }

    const QString& searchString() const { return m_searchString; }
    void setSearchString(const QString& text);
    const QString& replacementString() const { return m_replacementString; }
    void setReplacementString(const QString& text) { m_replacementString = text; }

    void setActive(bool active) override;
    const TagCleanupProperties& propertiesToSearch() const { return m_propertiesToSearch; }

    PropertyCheckboxesViewController& columnCheckboxesViewController() {
        return m_columnCheckboxes;
    }
    HideablePanelController& progressHideableViewController() { return m_progressContainer; }
    ProgressViewController& progressViewController() { return m_progress; }
    QWidget& heightConstrainedView() override { return *view(); }

    void replaceAll();
    void hideProgress() { m_progressContainer.hide(); }

protected:
    // Starts the run; its progress, or none with the missingInput error when it cannot start.
    virtual std::shared_ptr<HVXProgress> startOperation(std::function<void()> completion,
                                                        HVXError* error);
    // Runs processor over the shown rows; the files controller completes it.
    std::shared_ptr<HVXProgress> run(std::shared_ptr<TagCleanupProcessor> processor,
                                     std::function<void()> completion);
    TagCleanupFiles shownRows() const;
    bool hasSearchText() const { return !m_searchString.isEmpty(); }
    virtual bool showsTextFields() const { return true; }
    virtual QString buttonTitle() const { return tr("Replace All"); }

    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void recomputePropertiesToSearch();
    void reloadTagTable();

    FindReplaceViewControllerDelegate* m_delegate = nullptr;
    QString m_searchString;
    QString m_replacementString;
    TagCleanupProperties m_propertiesToSearch = TagEditingPropertyID::allProperties();
    PropertyCheckboxesViewController m_columnCheckboxes;
    HideablePanelController m_progressContainer;
    ProgressViewController m_progress;
    QWidget* m_columnCheckboxesView = nullptr;
    QWidget* m_progressView = nullptr;
};

class RemoveExtraSpacesViewController : public FindReplaceViewController {
    Q_OBJECT
public:
    QString title() const override { return tr("Remove Extra Spaces"); }

protected:
    std::shared_ptr<HVXProgress> startOperation(std::function<void()> completion,
                                                HVXError* error) override;
    bool showsTextFields() const override { return false; }
    QString buttonTitle() const override { return tr("Remove Extra Spaces"); }
};
