/*
 * Builds the sentences that tell the user why an export run failed. description() starts with the
 * text of reason() and adds what became of the requests, as requestsWait() decides.
 */
#include "HVXDJExportFailure.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace HVXDJ {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("HVXDJExportFailure", text); }

QString withoutFinalStop(QString text) {
    text = text.trimmed();
    // The sentence this text goes into ends with its own stop, so "Disk full." must become "Disk
    // full" or two stops would show.
    if (text.endsWith(u'.')) text.chop(1);
    return text;
}

}  // namespace

QString HVXDJExportFailure::reason(const QString& program) const {
    const QString file = QFileInfo(collectionPath).fileName();
    switch (kind) {
        case Kind::Refused: {
            const QString advice =
                error.userInfo().value(HVXLocalizedRecoverySuggestionErrorKey).toString();
            // Without a recovery suggestion the advice is empty, and trimming removes the space
            // left at the end.
            return (error.localizedDescription() + u' ' + advice).trimmed();
        }
        case Kind::NoCollectionFile:
            return collectionPath.isEmpty()
                       ? tr("No %1 collection file is chosen.").arg(program)
                       : tr("The %1 collection \u201c%2\u201d cannot be found.").arg(program, file);
        case Kind::Unreadable:
            // The collection's load error names the file and the reason.
            return error.localizedDescription();
        case Kind::Unwritable: {
            // The failure reason is the narrower text; the general description stands in when the
            // error has none.
            const QString why = error.userInfo().value(HVXLocalizedFailureReasonKey).toString();
            return tr("The %1 collection \u201c%2\u201d cannot be saved: %3.")
                .arg(program, file,
                     withoutFinalStop(why.isEmpty() ? error.localizedDescription() : why));
        }
    }
    return {};
}

QString HVXDJExportFailure::description(const QString& program) const {
    if (!requestsWait())
        return tr("%1 The cue points waiting for %2 were not exported.")
            .arg(reason(program), program);
    // Passing both values in one arg() call keeps a "%2" inside the reason, say from a file name,
    // from being replaced.
    return tr("%1 Cue points wait to be exported to %2 and are tried again every few minutes.")
        .arg(reason(program), program);
}

}  // namespace HVXDJ
