// The settings file: round trips of any text, damaged files left alone, a write that fails half-way,
// hand edits kept, and two writers at once.
#include "platform/registry.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* key = "Software\\Quorvane\\Kestrova";

registry_value sz(const std::string& text) {
  registry_value value;
  value.type = registry_type::sz;
  value.text = text;
  return value;
}

registry_value dword(std::uint32_t v) {
  registry_value value;
  value.type = registry_type::dword;
  value.dword = v;
  return value;
}

class registry_test : public ::testing::Test {
 protected:
  scoped_settings_home home_;
  const fs::path folder_{home_.folder()};
  const fs::path file_{home_.settings_file()};
};

}  // namespace

TEST_F(registry_test, lives_in_the_config_folder_and_is_private) {
  EXPECT_EQ(registry_store::default_path(), file_.string());
  registry_store store(registry_store::default_path());
  bool created = false;
  ASSERT_EQ(store.create_key(key, &created), registry_ok) << store.last_error();
  EXPECT_TRUE(created);
  ASSERT_EQ(store.create_key(key, &created), registry_ok);
  EXPECT_FALSE(created);
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(registry_test, default_path_follows_the_environment) {
  // HOME comes back at the end of the test, XDG_CONFIG_HOME with the fixture.
  const scoped_env keep_home("HOME", std::getenv("HOME"));
  struct env_case {
    const char* xdg;  // null: unset
    const char* home;
    std::string path;
  };
  const env_case cases[] = {
      {"/x/conf/", "/home/u", "/x/conf/kestrova/registry"},
      {"", "/home/u", "/home/u/.config/kestrova/registry"},
      {"relative/conf", "/home/u", "/home/u/.config/kestrova/registry"},
      {nullptr, "/home/u", "/home/u/.config/kestrova/registry"},
      {nullptr, nullptr, ""},
  };
  for (const env_case& c : cases) {
    c.xdg != nullptr ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.home != nullptr ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(registry_store::default_path(), c.path) << (c.xdg ? c.xdg : "(unset)");
  }
  registry_store nowhere("");
  EXPECT_EQ(nowhere.create_key(key, nullptr), registry_no_home);
}

TEST_F(registry_test, names_and_texts_with_any_characters_round_trip) {
  struct text_case {
    std::string name;
    std::string text;
  };
  const text_case cases[] = {
      {"src", "ORCL"},
      {"a=b", "x=y=z"},
      {"line\nbreak", "1\n2\r\n3\n"},
      {"[section]", "]["},
      {"#hash", "#not a comment"},
      {"back\\slash", "C:\\dir\\x41"},
      {"\xC3\xBCn\xC3\xAF", "\xD0\xB4\xD0\xB0\xD1\x82\xD0\xB0"},
      {"", "the default value"},
      {"tab\t", "\t \t"},
      {"raw", std::string("\xFF\xFE not UTF-8 \xC3", 15)},
      {"ctrl", std::string("\x01\x7F\0after", 9)},
      {"empty", ""},
      {" spaced ", "  "},
  };
  {
    registry_store store(registry_store::default_path());
    for (const text_case& c : cases) ASSERT_EQ(store.write_value(key, c.name, sz(c.text)), registry_ok) << c.name;
    ASSERT_EQ(store.write_value(key, "port", dword(0xFFFFFFFFu)), registry_ok);
    ASSERT_EQ(store.write_value("Other\\Key", "port", dword(7)), registry_ok);
  }
  registry_store store(registry_store::default_path());
  for (const text_case& c : cases) {
    registry_value value;
    ASSERT_EQ(store.read_value(key, c.name, value), registry_ok) << c.name;
    EXPECT_EQ(value.type, registry_type::sz) << c.name;
    EXPECT_EQ(value.text, c.text) << c.name;
  }
  registry_value port;
  ASSERT_EQ(store.read_value(key, "port", port), registry_ok);
  EXPECT_EQ(port.dword, 0xFFFFFFFFu);
  ASSERT_EQ(store.read_value("other\\KEY", "PORT", port), registry_ok) << "keys and names ignore case";
  EXPECT_EQ(port.dword, 7u);
  EXPECT_EQ(store.read_value(key, "absent", port), registry_not_found);
  EXPECT_EQ(store.read_value("No\\Such\\Key", "port", port), registry_not_found);
}

TEST_F(registry_test, a_value_written_again_replaces_the_first_whatever_its_case) {
  registry_store store(registry_store::default_path());
  ASSERT_EQ(store.write_value(key, "Src", sz("one")), registry_ok);
  ASSERT_EQ(store.write_value(key, "SRC", sz("two")), registry_ok);
  const std::string text = read_file_bytes(file_);
  EXPECT_EQ(text.find("one"), std::string::npos) << text;
  EXPECT_EQ(text.find("=sz:two"), text.rfind("=sz:two")) << text;
}

TEST_F(registry_test, a_damaged_file_is_reported_and_never_written_over) {
  const std::string header = "# kestrova registry 1\n";
  struct damaged_case {
    const char* what;
    std::string content;
    int line;
  };
  const damaged_case cases[] = {
      {"no header", "[Software\\\\Quorvane\\\\Kestrova]\nsrc=sz:x\n", 1},
      {"another format", "REGEDIT4\n", 1},
      {"bad escape", header + "[k]\nsrc=sz:\\q\n", 3},
      {"cut escape", header + "[k]\nsrc=sz:ab\\x4\n", 3},
      {"value before a key", header + "src=sz:x\n", 2},
      {"unknown type", header + "[k]\nsrc=binary:00\n", 3},
      {"short dword", header + "[k]\nport=dword:12\n", 3},
      {"no equals sign", header + "[k]\nsrc\n", 3},
      {"open section", header + "[k\n", 2},
  };
  fs::create_directories(file_.parent_path());
  for (const damaged_case& c : cases) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.content;
    registry_store store(registry_store::default_path());
    registry_value value;
    EXPECT_EQ(store.create_key(key, nullptr), registry_damaged) << c.what;
    EXPECT_NE(store.last_error().find(file_.string() + " is damaged at line " + std::to_string(c.line)), std::string::npos)
        << c.what << ": " << store.last_error();
    EXPECT_EQ(store.write_value(key, "src", sz("new")), registry_damaged) << c.what;
    EXPECT_EQ(store.read_value(key, "src", value), registry_damaged) << c.what;
    EXPECT_EQ(read_file_bytes(file_), c.content) << c.what;
  }
}

TEST_F(registry_test, a_write_that_fails_half_way_leaves_the_old_file_whole) {
  registry_store store(registry_store::default_path());
  ASSERT_EQ(store.write_value(key, "src", sz("ORCL")), registry_ok);
  ASSERT_EQ(store.write_value(key, "pgsport", dword(5432)), registry_ok);
  const std::string before = read_file_bytes(file_);

  // The new file may not grow past a few bytes more than the old one: its write stops half-way.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = before.size() + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const long result = store.write_value(key, "log_file", sz(std::string(100000, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  EXPECT_EQ(result, registry_cant_write);
  EXPECT_NE(store.last_error().find("the previous file is unchanged"), std::string::npos) << store.last_error();
  EXPECT_EQ(read_file_bytes(file_), before);
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("registry.tmp"), std::string::npos) << entry.path();
  }
  registry_value value;
  ASSERT_EQ(store.read_value(key, "src", value), registry_ok);
  EXPECT_EQ(value.text, "ORCL");
  ASSERT_EQ(store.write_value(key, "log_file", sz("/tmp/run.log")), registry_ok) << "the store works again";
}

TEST_F(registry_test, hand_edits_comments_and_other_keys_are_kept) {
  fs::create_directories(file_.parent_path());
  const std::string content =
      "# kestrova registry 1\r\n"
      "# my note\r\n"
      "[Other]\r\n"
      "keep=sz:this\r\n"
      "\r\n"
      "[Software\\\\Quorvane\\\\Kestrova]\r\n"
      "src=sz:old\r\n"
      "# trailing note\r\n";
  std::ofstream(file_, std::ios::binary) << content;
  // Temporary files left by writers that crashed are neither read nor in the way, even under our own
  // process id.
  std::ofstream(file_.parent_path() / "registry.tmp.99999.0") << "garbage";
  for (int n = 0; n < 300; ++n) {
    std::ofstream(file_.parent_path() / ("registry.tmp." + std::to_string(::getpid()) + "." + std::to_string(n))) << "x";
  }
  registry_store store(registry_store::default_path());
  ASSERT_EQ(store.write_value(key, "src", sz("new")), registry_ok) << store.last_error();
  ASSERT_EQ(store.write_value(key, "dest", sz("pg")), registry_ok);
  const std::string text = read_file_bytes(file_);
  EXPECT_NE(text.find("# my note\n[Other]\nkeep=sz:this\n"), std::string::npos) << text;
  EXPECT_NE(text.find("src=sz:new\ndest=sz:pg\n# trailing note\n"), std::string::npos) << text;
  registry_value value;
  ASSERT_EQ(store.read_value("Other", "keep", value), registry_ok);
  EXPECT_EQ(value.text, "this");
}

TEST_F(registry_test, two_writers_at_once_lose_none_of_each_others_values) {
  registry_store(registry_store::default_path()).create_key(key, nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const std::string who = child == 0 ? "child" : "parent";
  registry_store store(registry_store::default_path());
  bool all_written = true;
  for (int i = 0; i < 40; ++i) {
    all_written = store.write_value(key, who + std::to_string(i), dword(static_cast<std::uint32_t>(i))) == registry_ok && all_written;
  }
  if (child == 0) ::_exit(all_written ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(all_written);
  for (const char* writer : {"child", "parent"}) {
    for (int i = 0; i < 40; ++i) {
      registry_value value;
      const std::string name = writer + std::to_string(i);
      ASSERT_EQ(store.read_value(key, name, value), registry_ok) << name;
      EXPECT_EQ(value.dword, static_cast<std::uint32_t>(i)) << name;
    }
  }
}
