#pragma once
/*
 * The alert shown when a DJ program holds its collection file during a cue-point export: only
 * tag-layer errors 1000 to 1002 are answered, with the error's text and the choices "Try Again"
 * and "Cancel". Try Again answers YES (the caller repeats its save); Cancel cancels both pending
 * collection saves and answers NO. Any other error answers NO without an alert. Main thread; the
 * alert is modal.
 */
#include <QWidget>
#include <functional>

#include "platform/foundation/HVXError.h"

namespace HVXDJBlockedAlert {

enum class Choice { TryAgain, Cancel };
using Presenter = std::function<Choice(const HVXError& error, QWidget* parent)>;

bool isBlockedByDJProgram(const HVXError& error);
bool alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(const HVXError& error,
                                                                    QWidget* parent);
// Replaces the modal alert (tests); returns the one replaced. Empty restores the alert.
Presenter setPresenter(Presenter presenter);

}  // namespace HVXDJBlockedAlert
