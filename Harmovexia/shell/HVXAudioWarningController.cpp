/*
 * Turns one song's quality findings into a warning sentence and passes the song's file to
 * Lustrafy. updateWithSong() takes the findings and the file URL into members; informationText()
 * and openSongURL() read them later, so it has to run first for each new song. The application is
 * looked up once at construction, and whether it was found decides between the hand-over and the
 * product page in fix().
 */
#include "HVXAudioWarningController.h"

#include <QApplication>
#include <QLocale>
#include <QStringList>

#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/theme/HVXWebPage.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDataSong.h"

namespace {

const QString kOpenSongURLFunction = QStringLiteral("-[HVXAudioWarningController openSongURL]");

// The phrases joined with ", " and a last ", and ".
QString joinedPhrases(const QStringList& phrases) {
    // With three phrases the first gets ", " and the second, where i + 2 is 3, gets ", and ",
    // giving "A, B, and C". Two phrases give "A, and B", one stands alone, and an empty list gives
    // an empty string.
    QString joined;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        joined += phrases[i];
        if (i + 2 == phrases.size())
            joined += QObject::tr(", and ");
        else if (i + 1 < phrases.size())
            joined += QObject::tr(", ");
    }
    return joined;
}

}  // namespace

HVXAudioWarningController HVXAudioWarningController::warningController() {
    return HVXAudioWarningController(HVXDesktopEntry::find(HVXAudioImprovementDesktopEntry));
}

HVXAudioWarningController::HVXAudioWarningController(std::optional<HVXDesktopEntry> application)
    : m_application(std::move(application)) {}

// Replaces every finding of the previous song, so nothing of it leaks into the next text or
// hand-over. Later changes to the song show only after another call.
void HVXAudioWarningController::updateWithSong(const HVXDataSong& song) {
    m_songURL = song.fileURL();
    m_songTooQuiet = HVXDataSongTags::isTooQuiet(song);
    m_songTooLoud = HVXDataSongTags::isTooLoud(song);
    m_songOffKey = HVXDataSongTags::isOffKey(song);
    m_clippedPeakCount = song.clippedPeakCount();
}

QString HVXAudioWarningController::informationText() const {
    const bool clipped = m_clippedPeakCount != 0;
    // A single finding of this kind has its own whole sentence; as soon as a second one joins it,
    // the text is built from phrases below.
    if (m_songTooQuiet && !m_songTooLoud && !m_songOffKey && !clipped)
        return QObject::tr("Lustrafy can improve this file. It is currently too quiet.");
    if (m_songOffKey && !m_songTooQuiet && !m_songTooLoud && !clipped)
        return QObject::tr(
            "Lustrafy can improve this file. It is currently more than 30 cents off key.");
    // The order here is the order in the sentence: a quiet song with two clipped peaks reads "is
    // too quiet, and has 2 clipped peaks".
    QStringList phrases;
    if (m_songTooQuiet) phrases.append(QObject::tr("is too quiet"));
    if (m_songTooLoud) phrases.append(QObject::tr("does not have enough dynamic range"));
    if (m_songOffKey) phrases.append(QObject::tr("is more than 30 cents off key"));
    if (m_clippedPeakCount == 1)
        phrases.append(QObject::tr("has a clipped peak"));
    else if (m_clippedPeakCount > 1)
        phrases.append(QStringLiteral("has %1 clipped peaks")
                           .arg(QLocale().toString(qlonglong(m_clippedPeakCount))));
    return QObject::tr("Lustrafy can improve this file. It currently %1.")
        .arg(joinedPhrases(phrases));
}

QString HVXAudioWarningController::buttonTitle() {
    return QObject::tr("Fix With Lustrafy").toUpper();
}

QUrl HVXAudioWarningController::productPageURL() {
    return QUrl(
        QStringLiteral("https://www.harmovexia.com/lustrafy/"
                       "?utm_source=hvx8_mac&utm_medium=mac&utm_campaign=hvx8_mac"));
}

void HVXAudioWarningController::fix() {
    // Logged before the hand-over is tried, so the action records the click and whether the
    // application was found, not whether the file opened.
    HVXAnalyticsClient::sharedClient().logAction(
        QStringLiteral("Improve Song"),
        m_application ? QStringLiteral("LQ Installed") : QStringLiteral("LQ Not Installed"));
    if (m_application && !m_songURL.isEmpty()) {
        openSongURL();
    } else if (m_application) {
        m_application->launch();
    } else {
        HVXWebPage::open(productPageURL(), QApplication::activeWindow());
    }
}

bool HVXAudioWarningController::openSongURL() const {
    // Only a local file can be handed over, as the application is given a path and not a URL.
    if (!m_application || !m_songURL.isLocalFile()) return false;
    const QString path = m_songURL.toLocalFile();
    if (!m_application->canOpenFile(path)) {
        HVXLog(QStringLiteral("%1 %2 can't open file %3")
                   .arg(kOpenSongURLFunction, m_application->folder(), m_songURL.toString()));
        return false;
    }
    if (!m_application->launch(path)) {
        HVXLog(QStringLiteral("%1 openURLs: failed with error: %2")
                   .arg(kOpenSongURLFunction, m_application->path()));
        return false;
    }
    return true;
}
