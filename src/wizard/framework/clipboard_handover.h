// Hands the clipboard's contents to the X11 clipboard manager before a process ends without tearing Qt down.
#pragma once

#include <chrono>

// On X11 copied text lives in the process that copied it. Qt passes it to a running clipboard manager (the
// ICCCM SAVE_TARGETS request) only when the application object is destroyed; a process that ends at once
// (the internal-error box) asks the manager here first. GUI thread only. Serves Qt's events, user input
// excepted, while the manager fetches the contents, for at most `timeout`. True when a manager took them;
// false at once on another platform, without a manager or when this process does not own the clipboard,
// and false when the manager did not answer in time.
bool hand_clipboard_to_manager(std::chrono::milliseconds timeout = std::chrono::seconds(5));
