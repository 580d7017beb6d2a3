// Tests of the execution log: when the file is emptied and written, the exact bytes of narrow and wide
// lines, the wide line limit, the time stamp, unusable paths, and lines of several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"
#include "toolkit/tk_logger.h"

namespace {

bool exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

TEST(Logger, DisabledLoggerCreatesNoFileWhateverIsLogged) {
  temp_dir dir;
  scoped_logger log(dir.file("never.log"), false, 1, false);
  tk_log(3, "progress %d", 1);
  tk_wlog(3, u"error %s", u"x");
  EXPECT_FALSE(exists(dir.file("never.log")));
}

TEST(Logger, WithoutALoggerLogCallsDoNothing) {
  ASSERT_FALSE(tk_logger::exists());
  tk_log(3, "nobody listens");
  tk_wlog(3, u"nobody listens");
}

TEST(Logger, NullPathMeansTheProgramNameWithLogExtension) {
  scoped_logger log;
  EXPECT_EQ(log.logger().path(), tk_default_log_name());
  const std::string name = tk_default_log_name();
  EXPECT_TRUE(name.ends_with("/toolkit_logger_test.log")) << name;
  EXPECT_FALSE(log.logger().enabled());
  EXPECT_EQ(log.logger().min_level(), 3);
}

struct call {
  int level;
  const char* text;
};

TEST(Logger, FirstCallOfAnyLevelEmptiesTheFileThenLinesAtOrAboveTheMinimumAppend) {
  const struct {
    const char* name;
    std::vector<call> calls;
    std::string expected;
  } cases[] = {
      {"a level-1 call empties and writes nothing", {{1, "detail"}}, ""},
      {"a level-2 call below minimum 3 still empties", {{2, "entry"}}, ""},
      {"then level 3 appends", {{1, "detail"}, {3, "progress"}, {3, "error"}}, "progress\r\nerror\r\n"},
      {"levels above 3 are written too", {{4, "high"}}, "high\r\n"},
      {"a text ending in LF keeps it", {{3, "Conversion started\n"}}, "Conversion started\n\r\n"},
      {"narrow bytes are written as given", {{3, "\xFF\xFE"}}, "\xFF\xFE\r\n"},
      {"an empty text is an empty line", {{3, ""}}, "\r\n"},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    const std::string path = dir.file("run.log");
    write_file_bytes(path, "old content\r\n");
    scoped_logger log;  // the programs' start-up logger: disabled, minimum 3
    log.logger().set_path(path.c_str());
    log.logger().set_enabled(true);
    EXPECT_EQ(read_file_bytes(path), "old content\r\n") << c.name << ": emptied before any log call";
    for (const auto& k : c.calls) tk_log(k.level, "%s", k.text);
    EXPECT_EQ(read_file_bytes(path), c.expected) << c.name;
  }
}

TEST(Logger, EnabledAtConstructionEmptiesAtOnceAndOnlyOnce) {
  temp_dir dir;
  const std::string first = dir.file("first.log");
  const std::string second = dir.file("second.log");
  write_file_bytes(first, "old\r\n");
  write_file_bytes(second, "kept\r\n");
  scoped_logger log(first, true, 3, false);
  EXPECT_EQ(read_file_bytes(first), "");
  tk_log(3, "one %d", 1);
  // A second file named later is appended to, not emptied.
  log.logger().set_path(second.c_str());
  tk_log(3, "two %s", "b");
  EXPECT_EQ(read_file_bytes(first), "one 1\r\n");
  EXPECT_EQ(read_file_bytes(second), "kept\r\ntwo b\r\n");
}

// The line that says how a run ended is the log's last, written once whatever the minimum level, when the
// logger goes or a front end finishes it before ending the process; without one nothing is added.
TEST(Logger, TheFinalLineIsWrittenOnceAsTheLast) {
  temp_dir dir;
  const std::string path = dir.file("run.log");
  {
    scoped_logger log(path, true, 3, false);
    log.logger().set_final_line("first guess");
    tk_log(3, "an error");
    log.logger().set_final_line("The run ended whole.");
    tk_log(1, "below the minimum level");
  }
  EXPECT_EQ(read_file_bytes(path), "an error\r\nThe run ended whole.\r\n");

  {
    scoped_logger log(path, true, 3, false);
    log.logger().set_final_line("ended");
    log.logger().finish();
    log.logger().finish();
  }
  EXPECT_EQ(read_file_bytes(path), "ended\r\n") << "once, also when finished early";

  write_file_bytes(path, "");
  { scoped_logger log(path, true, 3, false); }
  EXPECT_EQ(read_file_bytes(path), "") << "no final line set";

  const std::string off = dir.file("off.log");
  {
    scoped_logger log(off, false, 3, false);
    log.logger().set_final_line("ended");
  }
  EXPECT_FALSE(exists(off)) << "a log that is off gets nothing";
}

TEST(Logger, WideLinesAreUtf8AndTooLongOnesLeaveAnEmptyLine) {
  const struct {
    const char* name;
    std::u16string text;
    std::string expected;
  } cases[] = {
      {"non-ASCII", u"Gr\u00FC\u00DFe \u65E5\u672C", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC\r\n"},
      {"lone surrogate becomes U+FFFD", std::u16string{u'a', char16_t(0xD800)}, "a\xEF\xBF\xBD\r\n"},
      {"3413 three-byte characters fit in 10239 bytes", std::u16string(3413, u'\u65E5'),
       [] {
         std::string s;
         for (int i = 0; i < 3413; ++i) s += "\xE6\x97\xA5";
         return s + "\r\n";
       }()},
      {"3414 three-byte characters do not fit", std::u16string(3414, u'\u65E5'), "\r\n"},
      {"6000 three-byte characters", std::u16string(6000, u'\u65E5'), "\r\n"},
      {"10239 ASCII characters fit", std::u16string(10239, u'x'), std::string(10239, 'x') + "\r\n"},
      {"10240 ASCII characters do not", std::u16string(10240, u'x'), "\r\n"},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    scoped_logger log(dir.file("w.log"), true, 3, false);
    tk_wlog(3, u"%s", c.text);
    const std::string bytes = read_file_bytes(dir.file("w.log"));
    EXPECT_EQ(bytes.size(), c.expected.size()) << c.name;
    EXPECT_TRUE(bytes == c.expected) << c.name;
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << c.name;
  }
}

TEST(Logger, TimeStampStartsTheLineWithTheLocalTime) {
  temp_dir dir;
  scoped_logger log(dir.file("t.log"), true, 3, true);
  const std::time_t before = std::time(nullptr);
  tk_log(3, "%s", "stamped");
  const std::time_t after = std::time(nullptr);
  std::set<std::string> allowed;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &local);
    allowed.insert(std::string(stamp) + "stamped\r\n");
  }
  const std::string line = read_file_bytes(dir.file("t.log"));
  EXPECT_EQ(allowed.count(line), 1u) << line;
}

TEST(Logger, AFileThatCannotBeOpenedLosesTheLineAndTheProgramGoesOn) {
  temp_dir dir;
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing folder", dir.file("no/such/folder/x.log")},
      {"a folder", dir.path()},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    scoped_logger log;
    log.logger().set_path(c.path.c_str());
    log.logger().set_enabled(true);
    EXPECT_NO_THROW(tk_log(3, "lost %d", 1)) << c.name;
    EXPECT_NO_THROW(tk_wlog(3, u"lost %d", 2)) << c.name;
    // The next call tries again: with a usable path the line arrives.
    const std::string good = dir.file("good.log");
    log.logger().set_path(good.c_str());
    tk_log(3, "%s", c.name);
    EXPECT_EQ(read_file_bytes(good), std::string(c.name) + "\r\n") << c.name;
    std::remove(good.c_str());
  }
}

TEST(Logger, NullPathAndSecondLoggerAreInternalErrors) {
  scoped_logger log;
  try {
    log.logger().set_path(nullptr);
    ADD_FAILURE() << "set_path(nullptr) raised nothing";
  } catch (const tk_mail_assertion& e) {
    EXPECT_EQ(e.message(), "Internal error: \ncode=" + tk_mail_assertion::location_code("..\\TK/tk_log", 82));
  }
  try {
    tk_logger second(nullptr, false, 3, false);
    ADD_FAILURE() << "a second logger was built";
  } catch (const tk_mail_assertion& e) {
    EXPECT_EQ(e.message(), "Internal error: \ncode=" + tk_mail_assertion::location_code("..\\TK/tk_singl", 35));
  }
  // The failed second construction left the first one registered.
  EXPECT_EQ(tk_logger::instance(), &log.logger());
}

TEST(Logger, LinesOfSeveralThreadsNeverTear) {
  temp_dir dir;
  scoped_logger log(dir.file("threads.log"), true, 3, false);
  constexpr int threads = 4;
  constexpr int lines = 300;
  // Long lines of a thread-specific letter, so a torn line shows as mixed letters or a wrong length.
  const auto body = [](int t, int i) { return std::string(100 + (i * 37) % 9000, static_cast<char>('a' + t)); };
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &body] {
      for (int i = 0; i < lines; ++i) {
        if (i % 2 == 0) {
          tk_log(3, "T%d L%d %s", t, i, body(t, i));
        } else {
          const std::string text = body(t, i);
          tk_wlog(3, u"T%d L%d %s", t, i, std::u16string(text.begin(), text.end()));
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  std::multiset<std::string> expected;
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < lines; ++i) {
      expected.insert("T" + std::to_string(t) + " L" + std::to_string(i) + " " + body(t, i));
    }
  }
  const std::string bytes = read_file_bytes(dir.file("threads.log"));
  std::multiset<std::string> found;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the file ends inside a line";
    found.insert(bytes.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_TRUE(found == expected) << "some lines are torn, lost or doubled";
}

// A log path that is a named pipe: without a reader the line is lost at once and the program goes on;
// with a reader that is slower than the pipe, every line still arrives whole.
TEST(Logger, APipeGetsWholeLinesAndOneWithoutAReaderNeverHangs) {
  temp_dir dir;
  const std::string fifo = dir.file("pipe.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  scoped_logger log(fifo, true, 3, false);

  const auto started = std::chrono::steady_clock::now();
  tk_log(3, "%s", "nobody reads this");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Far more than a pipe holds, so the writer must wait for the reader.
  const std::string long_line(300 * 1024, 'L');
  const std::string expected = long_line + "\r\n" + "short\r\n";
  std::string received;
  std::thread drain([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{reader, POLLIN, 0};
      ::poll(&ready, 1, 20);
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  tk_log(3, "%s", long_line);
  tk_log(3, "%s", "short");
  drain.join();
  ::close(reader);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "a line reached the pipe cut";
}

// A line below the minimum level never waits for the file: while another thread is stuck writing a line
// (a pipe that nobody drains), a level-1 call still returns at once.
TEST(Logger, LinesBelowTheMinimumLevelNeverWaitForAWriter) {
  temp_dir dir;
  const std::string fifo = dir.file("stuck.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  scoped_logger log(fifo, true, 3, false);
  tk_log(1, "%s", "empties the file first");

  // More than the pipe holds: the writer blocks inside its line until the pipe is drained.
  std::thread writer([] { tk_log(3, "%s", std::string(1024 * 1024, 'W')); });
  int queued = 0;
  for (int i = 0; i < 500 && queued < 65536; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::ioctl(reader, FIONREAD, &queued);
  }
  ASSERT_GE(queued, 65536) << "the writer never filled the pipe";

  std::atomic<bool> returned{false};
  std::thread quiet([&] {
    tk_log(1, "below the minimum %d", 1);
    tk_wlog(2, u"below the minimum %s", u"too");
    returned = true;
  });
  for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(returned) << "a line below the minimum level waited for the writer's lock";

  // Drain the pipe so that both threads end, whatever happened.
  char buffer[65536];
  std::size_t drained = 0;
  const std::size_t expected = 1024 * 1024 + 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (drained < expected && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{reader, POLLIN, 0};
    ::poll(&ready, 1, 20);
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) drained += static_cast<std::size_t>(n);
  }
  writer.join();
  quiet.join();
  ::close(reader);
  EXPECT_EQ(drained, expected);
}

// A path with non-ASCII folder and file names, and a narrow line far longer than any buffer.
TEST(Logger, NonAsciiPathsAndVeryLongNarrowLinesArriveAsGiven) {
  temp_dir dir;
  const std::string folder = dir.file("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/\xC3\xA9t\xC3\xA9.log";
  scoped_logger log(path, true, 3, false);
  const std::string long_line(2 * 1024 * 1024, 'n');
  tk_log(3, "%s", long_line);
  tk_wlog(3, u"%s", u"\u00E9t\u00E9");
  const std::string bytes = read_file_bytes(path);
  EXPECT_EQ(bytes.size(), long_line.size() + 2 + 7);
  EXPECT_TRUE(bytes == long_line + "\r\n\xC3\xA9t\xC3\xA9\r\n");
}

}  // namespace
