#pragma once
/*
 * The seam between the tags and the DJ collections: the Traktor and Rekordbox collection
 * databases that the cue getters read, and the export queues that the cue setters fill.
 *
 * Each has one process-wide instance that can be replaced (tests install recording fakes;
 * null restores the default). The defaults are the DJ exchange's own: the databases answer from
 * HVXDJ::HVXTraktorDatabase and HVXDJ::HVXRekordboxDatabase (a cue snapshot taken under the
 * collection's lock, looked up by the file's URL), and the queues hand every request to
 * HVXDJ::HVXTraktorQueue and HVXDJ::HVXRekordboxQueue.
 */
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "djexchange/HVXDJExistingCues.h"
#include "djexchange/HVXTagCuePoint.h"
#include "platform/foundation/HVXError.h"

struct HVXTraktorCuePoint {
    // 4 is the collection's beat-grid marker.
    qint64 type = 0;
    QString name;
    double startTime = 0;
};

struct HVXTraktorTrack {
    QList<HVXTraktorCuePoint> cues;
};

struct HVXRekordboxCuePoint {
    // -1 marks a memory cue, other numbers hot cues.
    qint64 num = 0;
    QString name;
    double start = 0;
};

struct HVXRekordboxTrack {
    QList<HVXRekordboxCuePoint> cues;
};

// Called on the main thread with the outcome.
using HVXDJCollectionCompletion = std::function<void(bool success, const HVXError& error)>;

class HVXTraktorDatabase {
public:
    virtual ~HVXTraktorDatabase() = default;
    static std::shared_ptr<HVXTraktorDatabase> sharedDatabase();
    static void setSharedDatabase(std::shared_ptr<HVXTraktorDatabase> database);

    virtual bool isTraktorDBLoaded() const;
    // The collection's track for the file, or null (no collection, or not in it).
    virtual std::shared_ptr<const HVXTraktorTrack> trackForSongFileAtPath(
        const QString& path) const;
    // False, with error 1000, while Traktor runs.
    virtual bool canExportToTraktor(HVXError* error) const;
};

class HVXRekordboxDatabase {
public:
    virtual ~HVXRekordboxDatabase() = default;
    static std::shared_ptr<HVXRekordboxDatabase> sharedDatabase();
    static void setSharedDatabase(std::shared_ptr<HVXRekordboxDatabase> database);

    virtual bool isRekordboxDBLoaded() const;
    virtual std::shared_ptr<const HVXRekordboxTrack> trackForSongFileAtPath(
        const QString& path) const;
    virtual bool canExportToRekordbox(HVXError* error) const;
};

class HVXTraktorQueue {
public:
    virtual ~HVXTraktorQueue() = default;
    static std::shared_ptr<HVXTraktorQueue> sharedQueue();
    static void setSharedQueue(std::shared_ptr<HVXTraktorQueue> queue);

    virtual void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                              HVXDJExistingCues existingCues);
    virtual void reload(HVXDJCollectionCompletion completion);
    virtual void save(HVXDJCollectionCompletion completion);
    virtual void cancel();
};

class HVXRekordboxQueue {
public:
    virtual ~HVXRekordboxQueue() = default;
    static std::shared_ptr<HVXRekordboxQueue> sharedQueue();
    static void setSharedQueue(std::shared_ptr<HVXRekordboxQueue> queue);

    virtual void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                              bool hotCues, bool memoryCues, HVXDJExistingCues existingCues);
    virtual void reload(HVXDJCollectionCompletion completion);
    virtual void save(HVXDJCollectionCompletion completion);
    virtual void cancel();
};
