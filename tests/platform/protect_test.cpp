// Protected passwords: round trips, the key file (made once, private, never replaced, refused when others
// can reach it), clear texts taken as they are, and protected texts that must not be used.
#include "platform/protect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

class protect_test : public ::testing::Test {
 protected:
  protect_test() : xdg_("XDG_CONFIG_HOME", dir_.path().c_str()) {}

  std::string key_file() const { return dir_.file("kestrova/secret.key"); }

  std::string seal(const std::string& clear) {
    std::string sealed;
    std::string error;
    EXPECT_TRUE(protect_seal(clear, sealed, error)) << error;
    return sealed;
  }

  temp_dir dir_;
  scoped_env xdg_;
};

unsigned mode_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

TEST_F(protect_test, every_kind_of_password_comes_back_and_never_shows_in_the_protected_text) {
  struct case_t {
    const char* name;
    std::string clear;
  };
  const case_t cases[] = {
      {"empty", ""},
      {"plain", "tiger"},
      {"utf8", "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC"},
      {"latin1 bytes", "gr\xFC\xDF"},
      {"line breaks and equals", "a=b\r\nc\n[d]"},
      {"embedded NUL", std::string("ab\0cd", 5)},
      {"looks protected", std::string(protect_prefix) + "abc"},
      {"long", std::string(5000, 'x')},
  };
  for (const case_t& c : cases) {
    const std::string sealed = seal(c.clear);
    EXPECT_TRUE(protect_is_protected(sealed)) << c.name;
    for (char ch : sealed) {
      EXPECT_TRUE(ch > 0x20 && ch < 0x7F && ch != '[' && ch != ']') << c.name << ": not printable ASCII: " << sealed;
    }
    if (c.clear.size() >= 3) {
      EXPECT_EQ(sealed.find(c.clear), std::string::npos) << c.name;
    }
    std::string clear = "left over";
    std::string error;
    EXPECT_EQ(protect_open(sealed, clear, error), protect_result::opened) << c.name << ": " << error;
    EXPECT_EQ(clear, c.clear) << c.name;
  }
}

TEST_F(protect_test, the_same_password_is_sealed_differently_each_time) {
  // A repeated nonce under one key would give away equal passwords and weaken the box.
  EXPECT_NE(seal("tiger"), seal("tiger"));
}

TEST_F(protect_test, the_key_file_is_made_private_on_first_use_and_kept) {
  ASSERT_FALSE(fs::exists(key_file()));
  const std::string first = seal("one");
  ASSERT_TRUE(fs::is_regular_file(key_file()));
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(dir_.file("kestrova")), 0700u);
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  const std::string key_bytes = read_file_bytes(key_file());

  const std::string second = seal("two");
  EXPECT_EQ(read_file_bytes(key_file()), key_bytes) << "a second use must not make a new key";
  std::string clear;
  std::string error;
  EXPECT_EQ(protect_open(first, clear, error), protect_result::opened) << error;
  EXPECT_EQ(clear, "one");
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_.file("kestrova"))) {
    EXPECT_EQ(entry.path().filename(), "secret.key") << "left behind: " << entry.path();
  }
}

TEST_F(protect_test, texts_without_the_prefix_are_the_password_itself) {
  const std::string cases[] = {"tiger", "", " {kestrova-protected:1}x", "{kestrova-protected:2}abc", "{KESTROVA-PROTECTED:1}x"};
  for (const std::string& stored : cases) {
    std::string clear;
    std::string error;
    EXPECT_EQ(protect_open(stored, clear, error), protect_result::clear) << stored;
    EXPECT_EQ(clear, stored);
  }
  EXPECT_FALSE(fs::exists(key_file())) << "reading a clear text must not make a key";
}

TEST_F(protect_test, protected_texts_that_cannot_be_opened_are_refused_without_the_secret) {
  const std::string secret = "Geheimnis-4711";
  const std::string sealed = seal(secret);
  std::string tampered = sealed;
  char& last = tampered[tampered.size() - 5];
  last = last == 'A' ? 'B' : 'A';

  struct case_t {
    const char* name;
    std::string stored;
    std::string reason_part;
  };
  const case_t cases[] = {
      {"not base64", std::string(protect_prefix) + "!!!!", "damaged"},
      {"prefix only", std::string(protect_prefix), "damaged"},
      {"too short for a box", sealed.substr(0, protect_prefix.size() + 20), "damaged"},
      {"trailing blank", sealed + " ", "damaged"},
      {"changed byte", tampered, "another key"},
  };
  for (const case_t& c : cases) {
    std::string clear = "left over";
    std::string error;
    EXPECT_EQ(protect_open(c.stored, clear, error), protect_result::failed) << c.name;
    EXPECT_TRUE(clear.empty()) << c.name;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find(secret), std::string::npos) << c.name;
  }
}

TEST_F(protect_test, a_text_sealed_for_another_user_does_not_open) {
  const std::string sealed = seal("mine");
  temp_dir other;
  scoped_env other_xdg("XDG_CONFIG_HOME", other.path().c_str());
  seal("theirs");  // the other user has a key of their own
  std::string clear;
  std::string error;
  EXPECT_EQ(protect_open(sealed, clear, error), protect_result::failed);
  EXPECT_NE(error.find(other.file("kestrova/secret.key")), std::string::npos) << error;
  EXPECT_TRUE(clear.empty());
}

TEST_F(protect_test, a_missing_key_is_not_made_when_opening) {
  const std::string sealed = seal("tiger");
  ASSERT_TRUE(fs::remove(key_file()));
  std::string clear;
  std::string error;
  EXPECT_EQ(protect_open(sealed, clear, error), protect_result::failed);
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(protect_test, key_files_that_others_can_reach_or_that_are_not_a_key_are_refused_and_kept) {
  struct case_t {
    const char* name;
    void (*spoil)(const std::string& key_file, const std::string& folder);
    const char* reason_part;
  };
  const case_t cases[] = {
      {"readable by group", [](const std::string& k, const std::string&) { ::chmod(k.c_str(), 0640); }, "other users"},
      {"readable by others", [](const std::string& k, const std::string&) { ::chmod(k.c_str(), 0604); }, "other users"},
      {"writable by group", [](const std::string& k, const std::string&) { ::chmod(k.c_str(), 0620); }, "other users"},
      {"too short",
       [](const std::string& k, const std::string&) { std::ofstream(k, std::ios::binary | std::ios::trunc) << "short"; },
       "damaged"},
      {"a symbolic link",
       [](const std::string& k, const std::string& f) {
         fs::rename(k, f + "/real.key");
         fs::create_symlink(f + "/real.key", k);
       },
       "cannot be opened"},
      {"a folder",
       [](const std::string& k, const std::string&) {
         fs::remove(k);
         fs::create_directory(k);
       },
       "not a regular file"},
  };
  for (const case_t& c : cases) {
    temp_dir home;
    scoped_env xdg("XDG_CONFIG_HOME", home.path().c_str());
    const std::string key = home.file("kestrova/secret.key");
    const std::string sealed = seal("tiger");
    c.spoil(key, home.file("kestrova"));
    const std::string spoiled = fs::is_regular_file(key) ? read_file_bytes(key) : std::string();

    std::string clear;
    std::string error;
    EXPECT_EQ(protect_open(sealed, clear, error), protect_result::failed) << c.name;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(key), std::string::npos) << c.name << ": the message names the key file";

    std::string resealed;
    EXPECT_FALSE(protect_seal("tiger", resealed, error)) << c.name << ": sealing with a refused key";
    EXPECT_TRUE(resealed.empty()) << c.name;
    if (fs::is_regular_file(key)) {
      EXPECT_EQ(read_file_bytes(key), spoiled) << c.name << ": the key file was replaced";
    }
  }
}

TEST_F(protect_test, without_a_folder_for_the_key_nothing_is_sealed) {
  scoped_env no_xdg("XDG_CONFIG_HOME", nullptr);
  scoped_env no_home("HOME", nullptr);
  EXPECT_EQ(protect_key_path(), "");
  std::string sealed;
  std::string error;
  EXPECT_FALSE(protect_seal("tiger", sealed, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(sealed.empty());
}

TEST_F(protect_test, the_key_path_follows_the_settings_folder) {
  EXPECT_EQ(protect_key_path(), key_file());
  scoped_env relative("XDG_CONFIG_HOME", "relative/dir");
  scoped_env home("HOME", dir_.path().c_str());
  EXPECT_EQ(protect_key_path(), dir_.path() + "/.config/kestrova/secret.key");
}

TEST_F(protect_test, programs_sealing_for_the_first_time_together_share_one_key) {
  // Each thread may find no key and make one; all must end with the same key, and none may read a key
  // that another is still writing.
  constexpr int workers = 8;
  std::vector<std::string> sealed(workers);
  std::vector<std::string> errors(workers);
  std::vector<char> ok(workers, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    threads.emplace_back([&, i] { ok[i] = protect_seal("pw" + std::to_string(i), sealed[i], errors[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < workers; ++i) {
    ASSERT_TRUE(ok[i]) << "worker " << i << ": " << errors[i];
    std::string clear;
    std::string error;
    EXPECT_EQ(protect_open(sealed[i], clear, error), protect_result::opened) << "worker " << i << ": " << error;
    EXPECT_EQ(clear, "pw" + std::to_string(i));
  }
}

}  // namespace
