#pragma once
/*
 * Files an earlier run left behind when it was killed (partial copies under hidden temporary
 * names): a file counts as such when it is a regular file of this user, its name matches, and
 * it was last modified before the running process started, so a file another running copy of
 * the program is still writing is never one.
 */
#include <QByteArray>
#include <QDateTime>
#include <functional>

// When the running process started; invalid when the system does not say.
QDateTime HVXProcessStartTime();

// Removes from the folder (a native path) every leftover whose name matches; the number removed.
int HVXRemoveEarlierRunLeftovers(const QByteArray& folder,
                                 const std::function<bool(const QByteArray& name)>& matches);
