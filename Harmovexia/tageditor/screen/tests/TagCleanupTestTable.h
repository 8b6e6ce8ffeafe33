/*
 * Lets the clean-up screen run against a real table model and table view without the full table
 * controller. The screen reaches the table through the TagCleanupTable overrides, and the nested
 * Controller builds the view when it is first asked for. While cells are configured, the view asks
 * this object for match ranges and tints, which are worked out afresh from the screen's search
 * text and the rows' current values. Nothing is cached, so a reload only has to repaint the
 * viewport.
 */
#pragma once
// A small tag table standing in for the tag table controller in the screen's tests: the
// spreadsheet's model with Title, Artist and "path" columns over the files controller's shown
// rows, the screen's replace matches marked and changed cells tinted as cells are painted,
// reloads counted.
#include <QRegularExpression>

#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/screen/TagCleanupTable.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "Harmovexia/tageditor/screen/TagEditingTableView.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"
#include "Harmovexia/theme/HVXColors.h"

class TestTagTable : public TagCleanupTable {
public:
    TestTagTable() {
        files.setDataSongsController(&songs);
        model.setColumnIdentifiers({"Title", "Artist", TagEditingTableModel::kPathIdentifier});
    }

    // The files controller is given songs, and the model is given files, so the three are declared
    // in this order: members are destroyed in reverse, and each user goes before what it uses.
    TagEditingDataSongsController songs;
    TagEditingFilesController files;
    TagEditingTableModel model{&files};
    QPointer<TagCleanupViewController> screen;
    int reloads = 0;

    // The screen's replace matches in the row's value of property.
    QList<SearchMatchRange> matchRanges(int row, TagEditingPropertyID property) const {
        QList<SearchMatchRange> ranges;
        const auto wrapper = model.fileAt(row)->wrapper(property);
        // No screen, an empty search text, a property not chosen for replacing, or a value without
        // text all mean nothing to mark. The empty search matters most, as an empty pattern would
        // match at every position.
        if (!screen || screen->searchString().isEmpty() ||
            !screen->propertiesToReplace().contains(property) || !wrapper ||
            !wrapper->value().text())
            return ranges;
        // Escaped, so that a search such as "(Ext." is taken literally and not as a broken
        // expression. Searching "extended" in "Track 1 (Extended Mix)" gives one range, start 9
        // and length 8.
        const QRegularExpression pattern(QRegularExpression::escape(screen->searchString()),
                                         QRegularExpression::CaseInsensitiveOption);
        for (auto match = pattern.globalMatch(*wrapper->value().text()); match.hasNext();) {
            const auto found = match.next();
            ranges.append({found.capturedStart(), found.capturedLength()});
        }
        return ranges;
    }
    bool isTinted(int row, TagEditingPropertyID property) const {
        const auto wrapper = model.fileAt(row)->wrapper(property);
        return wrapper && wrapper->hasChanged();
    }

    HVXViewController& viewController() override { return m_controller; }
    TagEditingFilesController* filesController() const override {
        return const_cast<TagEditingFilesController*>(&files);
    }
    TagEditingTableView* tableView() const override { return m_table; }
    // The count goes up even before the view is loaded, so a test can check reloads without
    // showing a table.
    void reloadData() override {
        ++reloads;
        if (m_table) m_table->viewport()->update();
    }
    void setTagCleanupViewController(TagCleanupViewController* cleanupScreen) override {
        screen = cleanupScreen;
    }
    void setCollectionsController(HVXArrayController* controller) override {
        if (m_table) m_table->setCollectionsController(controller);
    }

private:
    class Controller : public HVXViewController {
    public:
        explicit Controller(TestTagTable& table) : m_owner(table) {}

    protected:
        QWidget* loadView() override {
            auto* table = new TagEditingTableView;
            table->setModel(&m_owner.model);
            table->setColumnWidth(0, 280);
            table->setColumnWidth(1, 160);
            table->setCellConfigurator([this](RegionSelectableTableCellView& cell,
                                              const QModelIndex& index, const TableCoordinate&) {
                // A column that stands for no tag property gets neither marks nor a tint.
                const auto property = m_owner.model.propertyIDAt(index.column());
                if (!property) return;
                cell.textField().setMatchRanges(m_owner.matchRanges(index.row(), *property));
                QColor tint = HVXColors::lightBlueColor();
                tint.setAlphaF(0.1f);
                // The colour is set in both cases, so a cell tinted earlier loses its tint once
                // its value is unchanged again.
                cell.setBackgroundColor(m_owner.isTinted(index.row(), *property) ? tint : QColor());
            });
            // Until this runs m_table is null, which is why the overrides above test it first.
            m_owner.m_table = table;
            return table;
        }

    private:
        TestTagTable& m_owner;
    };

    Controller m_controller{*this};
    QPointer<TagEditingTableView> m_table;
};
