// The converter base: flags and the log file check that switches the log on.
#include "toolkit/tk_converter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_logger.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* read_only_message = "Logfile name specifies an existing read-only file.";
constexpr const char* missing_path_message = "Logfile path does not exist.\nPlease verify the correct path was given.";

class tk_converter_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<temp_dir>();
    folder_ = dir_->path();
    old_log_ = (folder_ / "old.log").string();
    logger_ = std::make_unique<tk_logger>(old_log_.c_str(), false, 3, false);
  }
  void TearDown() override {
    logger_.reset();
    dir_.reset();
  }

  std::unique_ptr<temp_dir> dir_;
  fs::path folder_;
  std::string old_log_;
  std::unique_ptr<tk_logger> logger_;
};

}  // namespace

TEST_F(tk_converter_test, starts_not_done_and_not_silent) {
  tk_converter converter;
  EXPECT_FALSE(converter.done());
  EXPECT_FALSE(converter.silent());
  converter.set_silent(true);
  EXPECT_TRUE(converter.silent());
  converter.set_done(true);
  EXPECT_TRUE(converter.done());
  EXPECT_TRUE(converter.logfile().empty());
}

TEST_F(tk_converter_test, refused_names_change_nothing) {
  struct refused_case {
    std::string name;
    std::string message;
  };
  const auto folder = [](const std::string& name) {
    return "Logfile name specifies a folder: '" + name + "'. Please give the name of a file.";
  };
  const refused_case cases[] = {
      // The running program cannot be opened for writing, even by root.
      {tk_get_module_file_name(), read_only_message},
      {(folder_ / "missing" / "run.log").string(), missing_path_message},
      {(folder_ / "plain.txt" / "run.log").string(), missing_path_message},
      // A folder can never be written as the log file, and the message says it is one.
      {folder_.string(), folder(folder_.string())},
      {(folder_ / "sub").string() + "/", folder((folder_ / "sub").string() + "/")},
      {(folder_ / "link-to-sub").string(), folder((folder_ / "link-to-sub").string())},
      // A file that takes no line is said at once, not line by line as each one is lost.
      {"/dev/full", "The log file '/dev/full' cannot be written: No space left on device"},
      {(folder_ / "missing").string() + "/", missing_path_message},
      // The system resolves "missing" before "..": the file could never be created there.
      {(folder_ / "missing" / ".." / "run.log").string(), missing_path_message},
  };
  std::ofstream(folder_ / "plain.txt") << "x";
  fs::create_directory(folder_ / "sub");
  fs::create_directory_symlink(folder_ / "sub", folder_ / "link-to-sub");
  for (const refused_case& c : cases) {
    tk_converter converter;
    converter.set_logfile((folder_ / "first.log").string());
    try {
      converter.set_logfile(c.name);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const tk_exception& error) {
      EXPECT_EQ(error.message(), c.message) << c.name;
      EXPECT_EQ(error.level(), 1) << c.name;
    }
    EXPECT_EQ(converter.logfile(), (folder_ / "first.log").string()) << c.name;
    EXPECT_EQ(logger_->path(), (folder_ / "first.log").string()) << c.name;
  }
}

TEST_F(tk_converter_test, a_good_name_switches_the_log_on_and_an_empty_one_leaves_it) {
  tk_converter converter;
  const std::string name = (folder_ / "run.log").string();
  converter.set_logfile(name);
  EXPECT_EQ(converter.logfile(), name);
  EXPECT_EQ(logger_->path(), name);
  EXPECT_TRUE(logger_->enabled());
  tk_log(3, "%s", "first line");
  EXPECT_TRUE(fs::exists(name));

  converter.set_logfile("");
  EXPECT_EQ(converter.logfile(), "");
  EXPECT_EQ(logger_->path(), name) << "an empty name keeps the logger's path";
  EXPECT_TRUE(logger_->enabled()) << "an empty name keeps the logger on";
}

TEST_F(tk_converter_test, an_empty_name_does_not_switch_a_disabled_log_on) {
  tk_converter converter;
  converter.set_logfile("");
  EXPECT_FALSE(logger_->enabled());
  EXPECT_EQ(logger_->path(), old_log_);
}

TEST_F(tk_converter_test, a_relative_name_without_a_current_folder_is_a_user_error_not_an_internal_one) {
  const fs::path saved = fs::current_path();
  const fs::path gone = folder_ / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);
  tk_converter converter;
  try {
    converter.set_logfile("run.log");
    ADD_FAILURE() << "accepted";
  } catch (const tk_mail_assertion& error) {
    ADD_FAILURE() << "internal error: " << error.message();
  } catch (const tk_exception& error) {
    EXPECT_EQ(error.message(), missing_path_message);
  }
  fs::current_path(saved);
  EXPECT_EQ(converter.logfile(), "");
}

// Names the check lets through reach the file: relative names, ".." through a folder that exists,
// non-ASCII folder and file names.
TEST_F(tk_converter_test, accepted_names_receive_the_log) {
  fs::create_directory(folder_ / "sub");
  fs::create_directory(folder_ / "Gr\xC3\xBC\xC3\x9F" "e");
  const fs::path saved = fs::current_path();
  fs::current_path(folder_);
  const struct {
    std::string name;
    fs::path file;
  } cases[] = {
      {"relative.log", folder_ / "relative.log"},
      {"sub/../up.log", folder_ / "up.log"},
      {(folder_ / "Gr\xC3\xBC\xC3\x9F" "e" / "\xC3\xA9t\xC3\xA9.log").string(),
       folder_ / "Gr\xC3\xBC\xC3\x9F" "e" / "\xC3\xA9t\xC3\xA9.log"},
  };
  for (const auto& c : cases) {
    tk_converter converter;
    EXPECT_NO_THROW(converter.set_logfile(c.name)) << c.name;
    tk_log(3, "%s", c.name);
    std::ifstream in(c.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, c.name + "\r\n") << c.name;
  }
  fs::current_path(saved);
}

// Another user's private file (mode 0600, not readable either): checked as an ordinary user, since the
// superuser may write anything.
TEST_F(tk_converter_test, a_file_this_user_may_not_write_nor_read_is_refused) {
  const fs::path theirs = folder_ / "theirs.log";
  std::ofstream(theirs) << "x";
  ASSERT_EQ(::chmod(theirs.c_str(), 0), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        tk_converter converter;
        try {
          converter.set_logfile(theirs.string());
        } catch (const tk_exception& error) {
          std::_Exit(error.message() == read_only_message && converter.logfile().empty() ? 0 : 2);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "")
      << "1: accepted, 2: another message, 3: cannot become an ordinary user";
}

// A profile's log file name is a path in the locale's code set; the refusal names it in the UTF-8 that every
// message holds.
TEST_F(tk_converter_test, a_refused_profile_log_file_is_named_in_utf8_under_a_legacy_code_set) {
  scoped_ansi_codeset latin1("ISO-8859-1");
  tk_converter conv;
  try {
    conv.set_logfile_from_profile((folder_ / "Zo\xEB.txt").string());
    ADD_FAILURE() << "a name without .log was accepted";
  } catch (const tk_exception& e) {
    const std::string named = "\"" + (folder_ / "Zo\xC3\xAB.txt").string() + "\", which is not used";
    EXPECT_NE(e.message().find(named), std::string::npos) << e.message();
  }
  EXPECT_TRUE(conv.logfile().empty());
}
