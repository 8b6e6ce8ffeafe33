#pragma once
// The owner of the current song's key, which the piano window shows and changes.
#include <QObject>
#include <QString>

class HVXPianoKeyboardHost : public QObject {
    Q_OBJECT

public:
    // Keywheel code of the song's key; setting it re-keys the song.
    virtual QString itemKey() const = 0;
    virtual void setItemKey(const QString& key) = 0;
    virtual QString secondItemKey() const = 0;
    // A song is loaded, so its key can be shown and changed.
    virtual bool canUpdateItemKey() const = 0;
    virtual void loadNext() = 0;
    virtual void loadPrevious() = 0;
    virtual void togglePlayback() = 0;

signals:
    void itemKeyChanged();
};
