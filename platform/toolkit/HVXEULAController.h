#pragma once
/*
 * HVXEULAController: the end-user licence agreement.
 *
 * - shouldShowEULA: true until the user has accepted the current agreement (kEULAVersion), which
 *   is remembered in the setting "HVXEULAAcceptedVersion".
 * - showEULA shows the agreement in an application-modal dialog with "Agree" (the default) and
 *   "Disagree" and returns once the user has answered; true (and remembered) when accepted.
 *   Disagreeing, Escape or closing asks whether to quit, "Back" being the default; only "Quit"
 *   there refuses. Main thread only.
 */
#include <QString>

inline const QString HVXEULAAcceptedVersionKey = QStringLiteral("HVXEULAAcceptedVersion");

class HVXEULAController {
public:
    static constexpr int kEULAVersion = 1;

    static bool shouldShowEULA();
    static HVXEULAController& sharedController();
    static QString agreementText();

    bool showEULA();
};
