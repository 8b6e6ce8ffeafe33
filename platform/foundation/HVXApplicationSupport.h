#pragma once
/*
 * The application-support folder: "Harmovexia" inside the XDG data folder ($XDG_DATA_HOME, else
 * $HOME/.local/share), where the song library store and the saved analysis queue live. Tests
 * point HOME and XDG_* at a temporary folder, and the folder follows.
 */
#include <QString>

#include "HVXError.h"

namespace HVXApplicationSupport {

// The folder's path, whether or not it exists.
QString folderPath();
// The folder's path, created when missing; empty with the error when it cannot be created.
QString createFolder(HVXError* error = nullptr);

}  // namespace HVXApplicationSupport
