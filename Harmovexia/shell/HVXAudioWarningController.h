#pragma once
/*
 * HVXAudioWarningController: the text of an audio-quality warning about one song and the hand-off
 * of its file to the audio-improvement application, Lustrafy.
 *
 * The application is the desktop entry "com.harmovexia.Lustrafy.desktop" (HVXDesktopEntry),
 * looked up when the controller is made. fix() logs the analytics action "Improve Song", then
 * hands the song's file to the application when the application takes it, else starts the
 * application without a file, or opens the product page in the browser when it is absent.
 * Counts are written with the user's locale's grouping. Main thread only.
 */
#include <QString>
#include <QUrl>
#include <optional>

#include "platform/workspace/HVXDesktopEntry.h"

class HVXDataSong;

inline const QString HVXAudioImprovementDesktopEntry =
    QStringLiteral("com.harmovexia.Lustrafy.desktop");

class HVXAudioWarningController {
public:
    // Looks the application up among the desktop's entries.
    static HVXAudioWarningController warningController();
    explicit HVXAudioWarningController(std::optional<HVXDesktopEntry> application);

    const std::optional<HVXDesktopEntry>& application() const { return m_application; }
    void updateWithSong(const HVXDataSong& song);
    QString informationText() const;
    static QString buttonTitle();
    // The product page, with the campaign query.
    static QUrl productPageURL();

    void fix();
    // Hands the song's file to the application; NO (logged) when it cannot.
    bool openSongURL() const;

private:
    std::optional<HVXDesktopEntry> m_application;
    QUrl m_songURL;
    bool m_songTooQuiet = false;
    bool m_songTooLoud = false;
    bool m_songOffKey = false;
    qint64 m_clippedPeakCount = 0;
};
