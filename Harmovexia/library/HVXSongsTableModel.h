#pragma once
/*
 * HVXSongsTableModel: the song table's columns over HVXSongsArrayController's arranged rows.
 * Each column has an identifier (the names the visibility settings use), a title, a sort key
 * (empty: the column does not sort) and its text, worked out from the row's song (or the queue
 * row's own values while it has no song yet). Rows hand their SongTableObject to the cells; a
 * drag of rows carries what the controller writes; sorting by a column stores the order.
 * Main thread only.
 */
#include "platform/arraycontroller/HVXArrayTableModel.h"

class HVXSongsArrayController;

class HVXSongsTableModel : public HVXArrayTableModel {
    Q_OBJECT
public:
    explicit HVXSongsTableModel(HVXSongsArrayController& controller, QObject* parent = nullptr);

    // The identifiers in column order.
    static const QStringList& columnIdentifiers();
    static int columnOf(const QString& identifier);
    // The key a column sorts by; empty for a column that does not sort.
    static QString sortKeyOf(int column);

    HVXSongsArrayController& songsController() const { return m_controller; }
    // The reference-key column's heading for a "ReferenceKeyOption": "FLAT" for 1, else "SHARP".
    static QString referenceKeyHeading(quint64 option);
    void setReferenceKeyHeading(quint64 option);
    // Announces every cell as changed, so that the views ask for their values again.
    void reloadData();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    HVXSongsArrayController& m_controller;
    QString m_referenceKeyHeading = referenceKeyHeading(0);
};
