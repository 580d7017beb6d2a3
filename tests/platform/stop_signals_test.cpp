// The stop signals' watch: the first signal reaches the program on the watch's thread, and that thread never takes
// one of the signals itself.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/stop_signals.h"
#include "support/wait_until.h"

namespace {

// The threads of this process, by their ids.
std::set<std::string> threads() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// The signals a thread blocks, as the kernel shows them (SigBlk of its status).
std::uint64_t blocked_signals(const std::string& thread) {
  std::ifstream status("/proc/self/task/" + thread + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  ADD_FAILURE() << "no SigBlk line for thread " << thread;
  return 0;
}

constexpr std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

}  // namespace

// The watch waits for what the handler writes: were it the thread that takes a signal, a handler put off until the
// thread next leaves a call (as ThreadSanitizer does) would never run, and the program would never hear of the
// signal. It blocks the three signals, and the thread that made it keeps its own mask; a process-directed signal
// then reaches the program all the same.
TEST(stop_signals, the_watch_never_takes_a_stop_signal_itself_and_the_first_reaches_the_program) {
  const std::set<std::string> before = threads();
  std::atomic<int> heard{0};
  {
    stop_signals signals([&](int signal) { heard.store(signal); }, "second");
    std::set<std::string> added;
    for (const std::string& id : threads()) {
      if (before.count(id) == 0) added.insert(id);
    }
    // The watch's thread (and, under ThreadSanitizer, the sanitizer's own, started with the first thread, which
    // blocks every signal).
    ASSERT_FALSE(added.empty());
    for (const std::string& thread : added) {
      const std::uint64_t blocks = blocked_signals(thread);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_NE(blocks & bit(signal), 0u) << "thread " << thread << " takes signal " << signal;
      }
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      EXPECT_EQ(blocked_signals(std::to_string(::gettid())) & bit(signal), 0u) << "the maker blocks signal " << signal;
    }

    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return heard.load() != 0; }));
    EXPECT_EQ(heard.load(), SIGTERM);
    EXPECT_EQ(stop_signals::received(), SIGTERM);
  }
}
