// Worker threads: the stop protocol under a running body, destroying an owner while it runs, restarts
// and misuse.
#include "toolkit/tk_thread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/wait_until.h"
#include "toolkit/tk_exception.h"

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// Writes one record at a time and tests the stop request before each, as the conversion run does.
class record_loop : public tk_thread_functor {
 public:
  void operator()() override {
    while (!stop_requested()) {
      std::this_thread::sleep_for(1ms);
      std::lock_guard lock(mutex);
      records.push_back(static_cast<int>(records.size()));
    }
    returned = true;
  }
  std::mutex mutex;
  std::vector<int> records;
  std::atomic<bool> returned{false};
};

// A thread object that runs a functor it does not own, as the wizard pages do.
class borrowing_thread : public tk_thread {
 public:
  explicit borrowing_thread(tk_thread_functor* body) : tk_thread(false), body_(body) {}
  ~borrowing_thread() override { shutdown(); }

 protected:
  tk_thread_functor* create_functor() override { return body_; }

 private:
  tk_thread_functor* body_;
};

// A functor that tells when it is deleted.
class watched_functor : public tk_thread_functor {
 public:
  explicit watched_functor(bool* deleted) : deleted_(deleted) {}
  ~watched_functor() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

class owning_thread : public tk_thread {
 public:
  explicit owning_thread(bool* deleted) : tk_thread(true), deleted_(deleted) {}

 protected:
  tk_thread_functor* create_functor() override { return new watched_functor(deleted_); }

 private:
  bool* deleted_;
};

class ends_at_once : public tk_thread_functor {
 public:
  bool is_done() override { return true; }
  void on_done() override { ++runs; }
  std::atomic<int> runs{0};
};

class null_thread : public tk_thread {
 public:
  null_thread() : tk_thread(false) {}

 protected:
  tk_thread_functor* create_functor() override { return nullptr; }
};


}  // namespace

TEST(tk_thread, default_functor_idles_until_asked_to_stop_and_is_deleted_at_cleanup) {
  tk_thread thread(false);
  thread.start();
  ASSERT_NE(thread.functor(), nullptr);
  std::this_thread::sleep_for(250ms);
  EXPECT_TRUE(thread.running()) << "the default body ends only on a stop request";
  const auto before = steady::now();
  thread.stop();
  EXPECT_LT(steady::now() - before, 1s);
  EXPECT_FALSE(thread.running());
  EXPECT_EQ(thread.functor(), nullptr);
}

TEST(tk_thread, owned_functor_is_deleted_and_borrowed_one_is_not) {
  bool deleted = false;
  {
    owning_thread thread(&deleted);
    thread.start();
    thread.stop();
    EXPECT_TRUE(deleted) << "an owned functor is deleted at cleanup";
  }
  bool borrowed_deleted = false;
  {
    watched_functor body(&borrowed_deleted);
    borrowing_thread thread(&body);
    thread.start();
    thread.stop();
    EXPECT_FALSE(borrowed_deleted) << "a borrowed functor stays with its owner";
  }
}

TEST(tk_thread, destroying_the_owner_stops_a_running_body_at_its_next_record_and_keeps_the_records) {
  record_loop body;
  {
    borrowing_thread thread(&body);
    thread.start();
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(body.mutex);
      return body.records.size() >= 5;
    }));
  }
  // The destructor returned only after the body had.
  EXPECT_TRUE(body.returned);
  EXPECT_TRUE(body.stop_requested());
  std::lock_guard lock(body.mutex);
  const std::vector<int> kept = body.records;
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], static_cast<int>(i)) << "record " << i;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(body.records, kept) << "nothing is written after the owner is gone";
}

TEST(tk_thread, a_finished_thread_is_released_at_once_and_not_asked_to_stop) {
  ends_at_once body;
  auto thread = std::make_unique<borrowing_thread>(&body);
  thread->start();
  ASSERT_TRUE(wait_until([&] { return !thread->running(); }));
  const auto before = steady::now();
  thread.reset();
  EXPECT_LT(steady::now() - before, 100ms);
  EXPECT_EQ(body.runs, 1);
  EXPECT_FALSE(body.stop_requested()) << "a body that had ended keeps its functor usable";
}

TEST(tk_thread, starts_again_after_the_first_thread_ended) {
  ends_at_once body;
  borrowing_thread thread(&body);
  thread.start();
  ASSERT_TRUE(wait_until([&] { return body.runs == 1 && !thread.running(); }));
  thread.start();
  ASSERT_TRUE(wait_until([&] { return body.runs == 2 && !thread.running(); }));
  EXPECT_EQ(thread.functor(), &body);
}

TEST(tk_thread, stop_serves_the_wait_hook_so_a_body_waiting_for_its_owner_can_end) {
  // The body waits for an answer that only the owner's thread gives, as a worker waiting for a dialog.
  std::atomic<bool> answered{false};
  class asks_owner : public tk_thread_functor {
   public:
    explicit asks_owner(std::atomic<bool>* answered) : answered_(answered) {}
    void operator()() override {
      while (!*answered_) std::this_thread::sleep_for(1ms);
    }

   private:
    std::atomic<bool>* answered_;
  } body(&answered);
  borrowing_thread thread(&body);
  std::thread::id hook_thread;
  thread.set_wait_hook([&] {
    hook_thread = std::this_thread::get_id();
    answered = true;
  });
  thread.start();
  thread.stop();
  EXPECT_TRUE(answered);
  EXPECT_EQ(hook_thread, std::this_thread::get_id());
}

TEST(tk_thread, misuse_is_an_internal_error_with_its_location) {
  struct misuse_case {
    const char* what;
    int line;
    std::function<void()> call;
  };
  tk_thread running(false);
  running.start();
  tk_thread idle(false);
  null_thread empty;
  const misuse_case cases[] = {
      {"start while running", 92, [&] { running.start(); }},
      {"cleanup while running", 71, [&] { running.cleanup(); }},
      {"stop while not running", 55, [&] { idle.stop(); }},
      {"null functor", 105, [&] { empty.start(); }},
      {"thread entry without functor", 149, [] { tk_thread_proc(nullptr); }},
  };
  for (const misuse_case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const tk_mail_assertion& error) {
      EXPECT_NE(error.message().find(tk_mail_assertion::location_code("tk_threa", c.line)), std::string::npos)
          << c.what << ": " << error.message();
    }
  }
  EXPECT_TRUE(running.running()) << "a refused start leaves the running thread alone";
  running.stop();
}
