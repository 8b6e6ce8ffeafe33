#pragma once
/*
 * HVXWebPage::open: shows a web page in the desktop's web browser. When no browser can be
 * started (no handler for the address on this desktop) it says so in a message box over parent's
 * window (a pop-up closes and the window under it takes the message), whose text can be selected
 * and copied and whose "Copy Address" button puts the address on the clipboard, and answers
 * false. Main thread only.
 */
#include <QUrl>
#include <functional>

class QWidget;

namespace HVXWebPage {

// Hands an address to a browser; false when none took it.
using Opener = std::function<bool(const QUrl&)>;

bool open(const QUrl& url, QWidget* parent);

// The sentence the message box shows for url.
QString noBrowserMessage(const QUrl& url);

// Replaces the desktop's opener (QDesktopServices); none puts it back. Answers the previous one.
Opener setOpener(Opener opener);

}  // namespace HVXWebPage
