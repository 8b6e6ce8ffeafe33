#pragma once
// A small tag table standing in for the tag table controller in the screen's tests: Title,
// Artist and "path" columns over the files controller's shown rows, the screen's replace matches
// marked (MatchRangesRole) and drawn, changed cells tinted, reloads counted.
#include <QAbstractTableModel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/screen/TagCleanupTable.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "Harmovexia/tageditor/screen/TagEditingTableView.h"
#include "Harmovexia/theme/HVXColors.h"

inline constexpr int MatchRangesRole = Qt::UserRole + 1;

class TestTagTableModel : public QAbstractTableModel {
public:
    static inline const QList<TagEditingPropertyID> kColumns = {TagEditingPropertyID::Title,
                                                                TagEditingPropertyID::Artist};

    explicit TestTagTableModel(TagEditingFilesController& files) : m_files(files) {
        connect(&m_files, &QAbstractItemModel::layoutChanged, this, &TestTagTableModel::reload);
        connect(&m_files, &QAbstractItemModel::modelReset, this, &TestTagTableModel::reload);
        connect(&m_files, &QAbstractItemModel::rowsInserted, this, &TestTagTableModel::reload);
        connect(&m_files, &QAbstractItemModel::rowsRemoved, this, &TestTagTableModel::reload);
    }

    QPointer<TagCleanupViewController> screen;

    void reload() {
        beginResetModel();
        m_rows = m_files.arrangedObjects();
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(m_rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return int(kColumns.size()) + 1; }
    QVariant headerData(int section, Qt::Orientation, int role) const override {
        const bool path = section == kColumns.size();
        if (role == TagEditingColumnIdentifierRole)
            return path ? QStringLiteral("path") : kColumns.at(section).rawValue();
        if (role == Qt::DisplayRole) return path ? QString() : kColumns.at(section).rawValue();
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == kColumns.size()) return {};
        const auto wrapper = m_rows.at(index.row())->wrapper(kColumns.at(index.column()));
        const QString text =
            wrapper && wrapper->value().text() ? *wrapper->value().text() : QString();
        switch (role) {
            case Qt::DisplayRole:
                return text;
            case Qt::BackgroundRole:
                if (!wrapper || !wrapper->hasChanged()) return {};
                return [] {
                    QColor tint = HVXColors::lightBlueColor();
                    tint.setAlphaF(0.1f);
                    return tint;
                }();
            case MatchRangesRole:
                return matchRanges(kColumns.at(index.column()), text);
            default:
                return {};
        }
    }

private:
    QVariantList matchRanges(TagEditingPropertyID property, const QString& text) const {
        QVariantList ranges;
        if (!screen || screen->searchString().isEmpty() ||
            !screen->propertiesToReplace().contains(property))
            return ranges;
        const QRegularExpression pattern(QRegularExpression::escape(screen->searchString()),
                                         QRegularExpression::CaseInsensitiveOption);
        for (auto match = pattern.globalMatch(text); match.hasNext();) {
            const auto found = match.next();
            ranges.append(QPoint(int(found.capturedStart()), int(found.capturedLength())));
        }
        return ranges;
    }

    TagEditingFilesController& m_files;
    TagCleanupFiles m_rows;
};

// Paints the tint, a highlight behind each match, then the text.
class TestTagCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (const QVariant tint = index.data(Qt::BackgroundRole); tint.isValid())
            painter->fillRect(option.rect, tint.value<QColor>());
        const QString text = index.data().toString();
        const QRect textRect = option.rect.adjusted(6, 0, -6, 0);
        const QFontMetrics metrics(option.font);
        for (const QVariant& range : index.data(MatchRangesRole).toList()) {
            const QPoint match = range.toPoint();
            const int left = metrics.horizontalAdvance(text.left(match.x()));
            const int width = metrics.horizontalAdvance(text.mid(match.x(), match.y()));
            QColor highlight = HVXColors::blue();
            highlight.setAlphaF(0.35f);
            painter->fillRect(QRect(textRect.left() + left, option.rect.top() + 7, width,
                                    option.rect.height() - 14),
                              highlight);
        }
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

class TestTagTable : public TagCleanupTable {
public:
    TestTagTable() { files.setDataSongsController(&songs); }

    TagEditingDataSongsController songs;
    TagEditingFilesController files;
    TestTagTableModel model{files};
    int reloads = 0;
    int mouseDownResets = 0;
    QPointer<HVXArrayController> collections;

    HVXViewController& viewController() override { return m_controller; }
    TagEditingFilesController* filesController() const override {
        return const_cast<TagEditingFilesController*>(&files);
    }
    TagEditingTableView* tableView() const override { return m_table; }
    void reloadData() override {
        ++reloads;
        model.reload();
    }
    void resetMouseDownInfo() override { ++mouseDownResets; }
    void setTagCleanupViewController(TagCleanupViewController* screen) override {
        model.screen = screen;
    }
    void setCollectionsController(HVXArrayController* controller) override {
        collections = controller;
        if (m_table) m_table->setCollectionsController(controller);
    }

private:
    class Controller : public HVXViewController {
    public:
        explicit Controller(TestTagTable& table) : m_owner(table) {}

    protected:
        QWidget* loadView() override {
            auto* table = new TagEditingTableView;
            table->setItemDelegate(new TestTagCellDelegate(table));
            table->setModel(&m_owner.model);
            table->setColumnWidth(0, 280);
            table->setColumnWidth(1, 160);
            m_owner.m_table = table;
            return table;
        }

    private:
        TestTagTable& m_owner;
    };

    Controller m_controller{*this};
    QPointer<TagEditingTableView> m_table;
};
