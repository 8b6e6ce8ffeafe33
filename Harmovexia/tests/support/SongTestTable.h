#pragma once
/*
 * SongTestTable: a small song table of library songs and analysis-queue rows, for testing and
 * measuring the song table cells and rows apart from the library's and the tag editor's tables.
 * Columns: SongTestTableModel::Column; the key, rating and path columns use their cells, the rest
 * the text cell. The model repaints a queue row when its song or key changes.
 */
#include <QAbstractTableModel>
#include <QList>

#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"

class SongTableItemDelegate;

class SongTestTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Title,
        Artist,
        Album,
        Genre,
        Key,
        Tempo,
        Energy,
        Rating,
        Year,
        Comment,
        Path,
        Bitrate,
        ColumnCount
    };

    void setObjects(const QList<SongTableObject>& objects);
    const QList<SongTableObject>& objects() const { return m_objects; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows can be dragged.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<SongTableObject> m_objects;
};

class SongTestTable : public HVXThemeTableView {
    Q_OBJECT
public:
    explicit SongTestTable(QWidget* parent = nullptr);

    SongTestTableModel& songModel() { return m_model; }
    SongTableItemDelegate& songDelegate() const { return *m_songDelegate; }

protected:
    // The row views draw the selection.
    void highlightSelection(QPainter&, const QRect&) override {}

private:
    SongTestTableModel m_model;
    SongTableItemDelegate* m_songDelegate;
};
