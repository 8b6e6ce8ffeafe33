#pragma once
/*
 * HVXDJExportFailure: why an export run did not deliver the requests it held, told to the user
 * where they look (the export settings, the quit). A run that delivers clears it.
 */
#include <QMetaType>
#include <QString>

#include "platform/foundation/HVXError.h"

namespace HVXDJ {

struct HVXDJExportFailure {
    enum class Kind {
        Refused,           // the DJ program holds the collection; the requests wait
        NoCollectionFile,  // none chosen or found; the requests were dropped
        Unreadable,        // the collection file cannot be read; the requests wait
        Unwritable,        // the collection file cannot be written; the requests wait
    };

    Kind kind = Kind::Unreadable;
    // The collection file the run was to write; empty when none is configured.
    QString collectionPath;
    HVXError error;

    bool requestsWait() const { return kind != Kind::NoCollectionFile; }
    // Why, naming the collection (program "Traktor" or "Rekordbox").
    QString reason(const QString& program) const;
    // The reason and what became of the cue points.
    QString description(const QString& program) const;

    bool operator==(const HVXDJExportFailure& other) const = default;
};

}  // namespace HVXDJ

Q_DECLARE_METATYPE(HVXDJ::HVXDJExportFailure)
