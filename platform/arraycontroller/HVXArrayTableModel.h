#pragma once
/*
 * A table model over an array controller's arranged objects: one row an object, one column a
 * key path. Its selection model (of whole rows) and the controller's selection follow each other
 * both ways. Main thread only.
 */
#include <QAbstractTableModel>
#include <QList>

#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/arraycontroller/HVXRowSelectionModel.h"

struct HVXArrayTableColumn {
    QString title;
    QString keyPath;
};

class HVXArrayTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    HVXArrayTableModel(HVXArrayController* controller, QList<HVXArrayTableColumn> columns,
                       QObject* parent = nullptr);

    HVXRowSelectionModel* selectionModel() { return &m_selectionModel; }
    HVXArrayController::Object objectAt(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void selectControllerRows();
    void takeViewSelection();

    HVXArrayController* m_controller;
    QList<HVXArrayTableColumn> m_columns;
    HVXRowSelectionModel m_selectionModel;
    bool m_syncing = false;
};
