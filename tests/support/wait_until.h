// Waiting in tests for an event from another thread or process: a polled condition with a deadline, never a
// fixed sleep.
#pragma once

#include <chrono>
#include <functional>

// Polls the condition until it holds (true) or `limit` has passed (false). The first polls come within a
// millisecond; the pause grows to 10 ms, so a condition that reads a file or asks the server stays cheap.
// The limit is for a loaded machine: a condition that holds at all holds long before it.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));
