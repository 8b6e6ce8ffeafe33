#pragma once
/*
 * The application's resources folder: the real folder "resources" beside the running program, as
 * an install lays it out (the build copies Harmovexia/resources there). Theme folders, fonts and
 * the pages of the start page and tutorial are read from it. It is a folder on disk, not compiled
 * Qt resources, because theme paths are canonicalised and handed to readers as file paths.
 *
 * The environment variable HVX_RESOURCES_DIR, when set and not empty, names another folder;
 * tests point it at a folder of their own. Read at each call, so a change takes effect at once.
 */
#include <QString>

namespace HVXResources {

inline constexpr char kFolderVariable[] = "HVX_RESOURCES_DIR";

// The folder's path, whether or not it exists.
QString path();

}  // namespace HVXResources
