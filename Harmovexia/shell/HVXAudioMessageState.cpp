#include "HVXAudioMessageState.h"

#include <QObject>

namespace {

const QChar kEmDash(0x2014);

}  // namespace

bool HVXAudioMessageState::shouldShowWarning() const {
    if (!warningsEnabled) return false;
    if (isBrowsePaneView && !isAnalyzing) {
        if (cuePointTaggerRunning || taggerRunning) return false;
        if (traktorStage > 0 || rekordboxStage > 0) return false;
    }
    return selectedSongShouldPostProcess && !isImproveView;
}

double HVXAudioMessageState::panelHeight() const {
    if (isImproveView) return dismissed ? 0.0 : kShownHeight;
    return shouldShowWarning() ? kShownHeight : 0.0;
}

bool HVXAudioMessageState::hidesPanel() const {
    return isAnalysisView && songsCountString == QObject::tr("No songs");
}

QString HVXAudioMessageState::countText() const {
    if (!isBrowsePaneView) return {};
    QString text = songsCountString;
    auto taggingText = [](const HVXTaggerProgress& progress) {
        return QStringLiteral(" %1 writing file tags %2 / %3")
            .arg(kEmDash)
            .arg(progress.done + 1)
            .arg(progress.total);
    };
    if (isAnalyzing) {
        text += QStringLiteral(" %1 %2").arg(kEmDash).arg(analysisStatusText.toLower());
    } else if (cuePointTaggerRunning) {
        text += taggingText(cuePointTaggerProgress);
    } else if (taggerRunning) {
        text += taggingText(taggerProgress);
    } else {
        QString exporting;
        if (rekordboxStage == 1)
            exporting = QObject::tr("Waiting to export to Rekordbox");
        else if (rekordboxStage > 1)
            exporting = QObject::tr("Updating Rekordbox cue points");
        else if (traktorStage == 1)
            exporting = QObject::tr("Waiting to export to Traktor");
        else if (traktorStage > 1)
            exporting = QObject::tr("Updating Traktor cue points");
        if (!exporting.isEmpty())
            text += QStringLiteral(" %1 %2").arg(kEmDash).arg(exporting.toLower());
    }
    return text.toUpper();
}
