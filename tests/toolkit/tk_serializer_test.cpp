// Registry keys and the settings serializer over the per-user settings file: every value type read
// back, wrong types, missing values, a closed key and a damaged file.
#include "toolkit/tk_serializer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* settings_key = "Software\\Quorvane\\Kestrova";

class tk_serializer_test : public ::testing::Test {
 protected:
  static long open(tk_serializer& serializer, std::uint32_t* disposition = nullptr) {
    return serializer.key().create(tk_hkey_current_user, serializer.key_path().c_str(), nullptr, 0, 0, nullptr,
                                   disposition);
  }

  scoped_settings_home home_;
  const fs::path folder_{home_.folder()};
  const fs::path file_{home_.settings_file()};
};

struct settings {
  bool flag = false;
  std::int32_t number = 0;
  std::string narrow;
  std::u16string wide;
};

// Both directions through one routine, as the converter describes its settings.
bool serialize_all(tk_serializer& s, settings& v, bool store) {
  bool ok = s.serialize_bool("case_sens", &v.flag, store);
  ok = s.serialize_int("pgsport", &v.number, store) && ok;
  ok = s.serialize_string("pgshost", &v.narrow, store) && ok;
  ok = s.serialize_wstring(u"src", &v.wide, store) && ok;
  return ok;
}

}  // namespace

TEST_F(tk_serializer_test, every_value_type_reads_back_as_stored) {
  struct round_trip_case {
    const char* what;
    settings values;
  };
  const round_trip_case cases[] = {
      {"plain", {true, 5432, "localhost", u"ORCL"}},
      {"negative and false", {false, -1, "db.example.org", u"XE"}},
      {"texts with separators", {true, 0, "a=b\nc [d] \\e #f", u"line\nbreak=\\x41 [g]"}},
      {"non-ASCII", {true, 2147483647, "h\xC3\xB4te", u"Дата 数据 \U0001F600"}},
      {"empty texts", {false, 1, "", u""}},
  };
  for (const round_trip_case& c : cases) {
    settings stored = c.values;
    {
      tk_serializer writer(settings_key);
      ASSERT_EQ(open(writer), 0) << c.what;
      EXPECT_TRUE(serialize_all(writer, stored, true)) << c.what;
      writer.key().close();
    }
    tk_serializer reader(settings_key);
    ASSERT_EQ(open(reader), 0) << c.what;
    settings loaded{!c.values.flag, 12345, "before", u"before"};
    EXPECT_TRUE(serialize_all(reader, loaded, false)) << c.what;
    EXPECT_EQ(loaded.flag, c.values.flag) << c.what;
    EXPECT_EQ(loaded.number, c.values.number) << c.what;
    EXPECT_EQ(loaded.narrow, c.values.narrow) << c.what;
    EXPECT_EQ(loaded.wide, c.values.wide) << c.what;
  }
}

TEST_F(tk_serializer_test, a_bool_is_stored_as_one_and_any_other_dword_loads_as_true) {
  tk_serializer serializer(settings_key);
  ASSERT_EQ(open(serializer), 0);
  ASSERT_EQ(serializer.key().set_value(5u, "skip_idx"), 0);
  bool flag = false;
  EXPECT_TRUE(serializer.serialize_bool("skip_idx", &flag, false));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(serializer.serialize_bool("skip_idx", &flag, true));
  std::uint32_t stored = 0;
  ASSERT_EQ(serializer.key().get_value(&stored, "skip_idx"), 0);
  EXPECT_EQ(stored, 1u);
}

TEST_F(tk_serializer_test, failed_loads_leave_every_value_as_it_was) {
  {
    tk_serializer writer(settings_key);
    ASSERT_EQ(open(writer), 0);
    // Each name holds the other kind of value than the one asked for below.
    ASSERT_EQ(writer.key().set_value("text", "case_sens"), 0);
    ASSERT_EQ(writer.key().set_value("text", "pgsport"), 0);
    ASSERT_EQ(writer.key().set_value(7u, "pgshost"), 0);
    ASSERT_EQ(writer.key().set_value(7u, "src"), 0);
  }
  struct failure_case {
    const char* what;
    std::function<void(tk_serializer&)> prepare;
  };
  const failure_case cases[] = {
      {"closed key", [](tk_serializer&) {}},
      {"wrong types", [](tk_serializer& s) { ASSERT_EQ(open(s), 0); }},
      {"missing values", [](tk_serializer& s) {
         ASSERT_EQ(s.key().create(tk_hkey_current_user, "Software\\Quorvane\\Empty"), 0);
       }},
  };
  for (const failure_case& c : cases) {
    tk_serializer serializer(settings_key);
    c.prepare(serializer);
    settings values{true, 42, "kept", u"kept"};
    EXPECT_FALSE(serializer.serialize_bool("case_sens", &values.flag, false)) << c.what;
    EXPECT_FALSE(serializer.serialize_int("pgsport", &values.number, false)) << c.what;
    EXPECT_FALSE(serializer.serialize_string("pgshost", &values.narrow, false)) << c.what;
    EXPECT_FALSE(serializer.serialize_wstring(u"src", &values.wide, false)) << c.what;
    EXPECT_TRUE(values.flag) << c.what;
    EXPECT_EQ(values.number, 42) << c.what;
    EXPECT_EQ(values.narrow, "kept") << c.what;
    EXPECT_EQ(values.wide, u"kept") << c.what;
  }
  tk_serializer closed(settings_key);
  settings values{true, 42, "kept", u"kept"};
  EXPECT_FALSE(serialize_all(closed, values, true)) << "storing with a closed key";
}

TEST_F(tk_serializer_test, narrow_and_wide_calls_read_each_others_texts) {
  tk_serializer serializer(settings_key);
  ASSERT_EQ(open(serializer), 0);
  ASSERT_EQ(serializer.key().set_value("D\xC3\xBCsseldorf", "narrow"), 0);
  ASSERT_EQ(serializer.key().set_value(u"Zürich", u"wide"), 0);
  std::u16string wide;
  std::string narrow;
  EXPECT_TRUE(serializer.serialize_wstring(u"narrow", &wide, false));
  EXPECT_EQ(wide, u"Düsseldorf");
  EXPECT_TRUE(serializer.serialize_string("wide", &narrow, false));
  EXPECT_EQ(narrow, "Z\xC3\xBCrich");
}

TEST_F(tk_serializer_test, sizes_are_in_bytes_with_the_nul_and_a_small_buffer_is_refused) {
  tk_reg_key key;
  ASSERT_EQ(key.create(tk_hkey_current_user, settings_key), 0);
  ASSERT_EQ(key.set_value(u"abc", u"w"), 0);
  ASSERT_EQ(key.set_value("", "empty"), 0);
  std::uint32_t size = 0;
  ASSERT_EQ(key.get_value(static_cast<char16_t*>(nullptr), u"w", &size), 0);
  EXPECT_EQ(size, 8u);
  char16_t small[2];
  size = sizeof small;
  EXPECT_EQ(key.get_value(small, u"w", &size), 234);
  EXPECT_EQ(size, 8u);
  ASSERT_EQ(key.get_value(static_cast<char*>(nullptr), "empty", &size), 0);
  EXPECT_EQ(size, 1u);
  std::string loaded = "before";
  tk_serializer serializer(settings_key);
  ASSERT_EQ(open(serializer), 0);
  EXPECT_TRUE(serializer.serialize_string("empty", &loaded, false));
  EXPECT_EQ(loaded, "");
}

TEST_F(tk_serializer_test, create_tells_a_new_key_from_an_existing_one_and_keeps_the_file_private) {
  tk_reg_key key;
  std::uint32_t disposition = 0;
  ASSERT_EQ(key.create(tk_hkey_current_user, settings_key, nullptr, 0, 0, nullptr, &disposition), 0);
  EXPECT_EQ(disposition, tk_reg_created_new_key);
  ASSERT_EQ(key.create(tk_hkey_current_user, settings_key, nullptr, 0, 0, nullptr, &disposition), 0);
  EXPECT_EQ(disposition, tk_reg_opened_existing_key);
  EXPECT_EQ(key.path(), file_.string());
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(tk_serializer_test, a_damaged_file_is_logged_left_alone_and_the_key_stays_closed) {
  fs::create_directories(file_.parent_path());
  const std::string content = "src=ORCL\n";
  std::ofstream(file_) << content;
  const std::string log = (folder_ / "run.log").string();
  {
    tk_logger logger(log.c_str(), true, 3, false);
    tk_serializer serializer(settings_key);
    EXPECT_EQ(open(serializer), 1009);
    EXPECT_FALSE(serializer.key().is_open());
    bool flag = true;
    EXPECT_FALSE(serializer.serialize_bool("case_sens", &flag, true));
  }
  EXPECT_EQ(read_file_bytes(file_), content);
  const std::string text = read_file_bytes(log);
  EXPECT_NE(text.find("Cannot open the settings key " + std::string(settings_key) + ": The settings file " +
                      file_.string() + " is damaged at line 1"),
            std::string::npos)
      << text;
}

TEST_F(tk_serializer_test, misuse_of_a_key_is_an_internal_error) {
  tk_reg_key closed;
  struct misuse_case {
    const char* what;
    std::function<void()> call;
  };
  const misuse_case cases[] = {
      {"null root", [&] { closed.create(nullptr, settings_key); }},
      {"dword without a key", [&] { closed.set_value(1u, "x"); }},
      {"text without a key", [&] { closed.set_value("t", "x"); }},
      {"wide text without a key", [&] { closed.set_value(u"t", u"x"); }},
      {"null name", [&] { closed.get_value(static_cast<std::uint32_t*>(nullptr), nullptr); }},
      {"null size", [&] { closed.get_value(static_cast<char*>(nullptr), "x", nullptr); }},
  };
  for (const misuse_case& c : cases) {
    EXPECT_THROW(c.call(), tk_mail_assertion) << c.what;
  }
  std::uint32_t value = 9;
  EXPECT_EQ(closed.get_value(&value, "x"), 6) << "a read without a key is an error, not a crash";
  EXPECT_EQ(value, 9u);
}
