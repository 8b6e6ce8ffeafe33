#pragma once
#include <QObject>
#include <QVariant>
#include <memory>

// A row with a name, a tempo and an optional child row reached through "child".
class HVXTestRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QVariant tempo MEMBER tempo)
    Q_PROPERTY(QObject* child READ child)
public:
    HVXTestRow(QString name, QVariant tempo) : name(std::move(name)), tempo(std::move(tempo)) {}
    QObject* child() const { return childRow.get(); }

    QString name;
    QVariant tempo;
    std::shared_ptr<HVXTestRow> childRow;
};
