// An advisory lock that the test's own session holds in a database: what a gate installed there (a trigger, an
// event trigger) makes the run's statements wait on, for as long as the test needs.
#pragma once

#include <memory>
#include <string>

#include <pqxx/pqxx>

class pg_advisory_hold {
 public:
  // Takes advisory lock `key` on a session of its own in `dbname`; held until open().
  pg_advisory_hold(const std::string& dbname, int key);
  ~pg_advisory_hold();
  pg_advisory_hold(const pg_advisory_hold&) = delete;
  pg_advisory_hold& operator=(const pg_advisory_hold&) = delete;

  // Whether a session of the database waits for the lock now.
  bool someone_waits() const;
  // The holder's server process, which a test that terminates the database's sessions must spare.
  const std::string& holder_pid() const { return holder_pid_; }
  // Lets every waiting and later session through.
  void open();

 private:
  std::string dbname_;
  int key_;
  std::unique_ptr<pqxx::connection> holder_;
  std::string holder_pid_;
  bool open_ = false;
};
