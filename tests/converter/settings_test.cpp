// Settings persistence of the converter: registry and profile round trips, the byte-exact profile the
// wizard writes, loading that never clears, bad profiles, and passwords never in clear in files or logs.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/brevik_convertor.h"
#include "converter/fixtures/recording_front_end.h"
#include "model/udb_profile.h"
#include "platform/protect.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_reg_key.h"
#include "toolkit/tk_strings.h"

namespace fs = std::filesystem;

namespace {

const char* const key_path = "Software\\Quorvane\\Kestrova";
const std::u16string ora_secret = u"Ora-Secret-\u00e41234";
const std::string pg_secret = "Pg-Secret-\xC3\xB6" "5678";

// The wizard's converter without loading the Oracle client (no logon happens here).
converter_policy wizard_policy() {
  converter_policy p = converter_policy::wizard();
  p.lazy_oracle_logon = true;
  return p;
}

// A wizard converter that does not write the registry when it ends, so a later converter sees only what
// a profile gives it.
converter_policy quiet_wizard_policy() {
  converter_policy p = wizard_policy();
  p.store_registry_on_destroy = false;
  return p;
}

// A converter built after a front end with the policy, as the programs build them: it follows that policy.
struct policy_converter {
  explicit policy_converter(const converter_policy& policy) : front(policy) {}
  recording_front_end front;
  brevik_convertor conv;
};

// Every setting the registry or a profile carries, readable as one text so that a mismatch shows itself.
struct all_settings {
  bool case_sens = true;
  std::u16string src, dest;
  std::string log_file;
  std::u16string ora_host, ora_user, ora_password, ora_port;
  std::string pg_host, pg_user, pg_password;
  std::int32_t pg_port = 0;
  std::u16string schema;
  bool skip_indexes = false, only_definitions = false;
  conversion_mode mode = conversion_mode::overwrite_database;
  selection selected;
  udb_query_map available_queries;
};

std::string describe(const all_settings& s) {
  std::string out;
  out += "case_sens=" + std::to_string(s.case_sens) + "\nsrc=" + narrow(s.src) + "\ndest=" + narrow(s.dest) +
         "\nlog_file=" + s.log_file + "\nora_host=" + narrow(s.ora_host) + "\nora_user=" + narrow(s.ora_user) +
         "\nora_password=" + narrow(s.ora_password) + "\nora_port=" + narrow(s.ora_port) + "\npg_host=" + s.pg_host +
         "\npg_user=" + s.pg_user + "\npg_password=" + s.pg_password + "\npg_port=" + std::to_string(s.pg_port) +
         "\nschema=" + narrow(s.schema) + "\nskip_indexes=" + std::to_string(s.skip_indexes) +
         "\nonly_definitions=" + std::to_string(s.only_definitions) + "\nmode=" + std::to_string(mode_number(s.mode)) +
         "\nselected_tables=";
  for (const std::u16string& t : s.selected.tables) out += "[" + narrow(t) + "]";
  out += "\nselected_queries=";
  for (const auto& [n, q] : s.selected.queries) out += "[" + narrow(n) + "|" + narrow(q) + "]";
  out += "\navailable_queries=";
  for (const auto& [n, q] : s.available_queries) out += "[" + narrow(n) + "|" + narrow(q) + "]";
  return out;
}

all_settings read_settings(const brevik_convertor& c) {
  all_settings s;
  s.case_sens = c.settings.case_sensitive;
  s.src = c.source_name();
  s.dest = c.destination_name();
  s.log_file = c.logfile();
  s.ora_host = c.oracle_converter_impl::host;
  s.ora_user = c.oracle_converter_impl::user;
  s.ora_password = c.oracle_converter_impl::password;
  s.ora_port = c.oracle_converter_impl::port;
  s.pg_host = c.pgs_converter_impl::host;
  s.pg_user = c.pgs_converter_impl::user;
  s.pg_password = c.pgs_converter_impl::password;
  s.pg_port = c.pgs_converter_impl::port;
  s.schema = c.schema;
  s.skip_indexes = c.settings.skip_indexes;
  s.only_definitions = c.settings.only_definitions;
  s.mode = c.settings.mode;
  s.selected = c.selected;
  s.available_queries = c.available_queries;
  return s;
}

void apply_settings(brevik_convertor& c, const all_settings& s) {
  c.settings.case_sensitive = s.case_sens;
  c.set_source_name(s.src);
  c.set_destination_name(s.dest);
  c.keep_logfile_name(s.log_file);
  c.oracle_converter_impl::host = s.ora_host;
  c.oracle_converter_impl::user = s.ora_user;
  c.oracle_converter_impl::password = s.ora_password;
  c.oracle_converter_impl::port = s.ora_port;
  c.pgs_converter_impl::host = s.pg_host;
  c.pgs_converter_impl::user = s.pg_user;
  c.pgs_converter_impl::password = s.pg_password;
  c.pgs_converter_impl::port = s.pg_port;
  c.schema = s.schema;
  c.settings.skip_indexes = s.skip_indexes;
  c.settings.only_definitions = s.only_definitions;
  c.settings.mode = s.mode;
  c.selected = s.selected;
  c.available_queries = s.available_queries;
}

// Non-default values of every setting, a multi-line query among them.
all_settings sample_settings(const std::string& log_file) {
  const std::u16string rich = u"SELECT *\r\nFROM emp -- every column\r\nWHERE sal > 1000";
  const std::u16string count = u"SELECT COUNT(*)\nFROM dept";
  all_settings s;
  s.case_sens = false;
  s.src = u"ORCL_\u00dc";
  s.dest = u"ziel_db";
  s.log_file = log_file;
  s.ora_host = u"db.example.test";
  s.ora_user = u"scott";
  s.ora_password = ora_secret;
  s.ora_port = u"1522";
  s.pg_host = "pg.example.test";
  s.pg_user = "kestrova";
  s.pg_password = pg_secret;
  s.pg_port = 5433;
  s.schema = u"public";
  s.skip_indexes = true;
  s.only_definitions = true;
  s.mode = conversion_mode::merge;
  s.selected.tables = {u"DEPT", u"EMP"};
  s.selected.queries = {{u"DEPT", u""}, {u"EMP", u""}, {u"Rich staff", rich}};
  s.available_queries = {{u"Rich staff", rich}, {u"Dept count", count}};
  return s;
}

class settings_test : public ::testing::Test {
 protected:
  settings_test()
      : xdg_("XDG_CONFIG_HOME", dir_.file("config").c_str()), log_(dir_.file("trace.log"), true, 1) {}

  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string registry_file() const { return dir_.file("config/kestrova/registry"); }
  std::string trace() const { return read_file_bytes(dir_.file("trace.log")); }

  // Writes a profile file from its bytes and loads it.
  void load_text(brevik_convertor& c, const std::string& bytes, const std::string& name = "in.qel") {
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << bytes;
    c.load_profile(tk_from_utf8(file(name)));
  }

  // Neither password may appear in clear, in UTF-8 or as UTF-16 units.
  static void expect_no_secret(const std::string& bytes, const std::string& where) {
    const std::string ora = narrow(ora_secret);
    const std::string ora16(reinterpret_cast<const char*>(ora_secret.data()), ora_secret.size() * 2);
    EXPECT_EQ(bytes.find(ora), std::string::npos) << "Oracle password in clear in " << where;
    EXPECT_EQ(bytes.find(ora16), std::string::npos) << "Oracle password in clear (UTF-16) in " << where;
    EXPECT_EQ(bytes.find(pg_secret), std::string::npos) << "PostgreSQL password in clear in " << where;
    EXPECT_EQ(bytes.find("Secret"), std::string::npos) << "part of a password in " << where;
  }

  temp_dir dir_;
  scoped_env xdg_;
  scoped_logger log_;
};

// ---- registry -----------------------------------------------------------------------------------------

TEST_F(settings_test, first_start_creates_the_key_and_keeps_the_defaults) {
  {
    policy_converter conv_made(quiet_wizard_policy());
    brevik_convertor& conv = conv_made.conv;
    EXPECT_TRUE(fs::exists(registry_file()));
    EXPECT_FALSE(conv.serialize(false)) << "no value was there to load";
    all_settings expected;
    expected.ora_port = u"1521";
    EXPECT_EQ(describe(read_settings(conv)), describe(expected));
  }
  policy_converter agent_made(converter_policy::agent());
  brevik_convertor& agent = agent_made.conv;
  EXPECT_FALSE(agent.settings.case_sensitive) << "the agent starts with names not case-sensitive";
}

TEST_F(settings_test, registry_values_come_back_in_the_next_wizard_and_in_the_agent) {
  const all_settings sample = sample_settings(file("run.log"));
  {
    policy_converter first_made(wizard_policy());
    brevik_convertor& first = first_made.conv;
    apply_settings(first, sample);
  }  // the wizard stores its settings when it ends

  const std::string stored = read_file_bytes(registry_file());
  expect_no_secret(stored, "the registry file");
  EXPECT_NE(stored.find(std::string(protect_prefix)), std::string::npos) << stored;

  // The mode, the schema, the selection and the queries are not kept in the registry.
  all_settings expected = sample;
  expected.schema.clear();
  expected.mode = conversion_mode::overwrite_database;
  expected.selected.tables.clear();
  expected.selected.queries.clear();
  expected.available_queries.clear();
  {
    policy_converter second_made(quiet_wizard_policy());
    brevik_convertor& second = second_made.conv;
    EXPECT_EQ(describe(read_settings(second)), describe(expected));
    EXPECT_TRUE(second.serialize(false));
  }
  {
    policy_converter agent_made(converter_policy::agent());
    brevik_convertor& agent = agent_made.conv;
    expected.case_sens = false;
    EXPECT_EQ(describe(read_settings(agent)), describe(expected));
  }
  EXPECT_FALSE(fs::exists(file("run.log"))) << "the registry's log file name must not start the log";
  expect_no_secret(trace(), "the log");
}

TEST_F(settings_test, an_unusable_settings_file_loads_and_stores_nothing) {
  struct case_t {
    const char* name;
    void (*spoil)(const temp_dir& dir);
  };
  const case_t cases[] = {
      {"settings folder is a file",
       [](const temp_dir& d) { std::ofstream(d.file("config"), std::ios::binary) << "not a folder"; }},
      {"damaged settings file",
       [](const temp_dir& d) {
         fs::create_directories(d.file("config/kestrova"));
         std::ofstream(d.file("config/kestrova/registry"), std::ios::binary) << "dest=sz:mine\n";
       }},
  };
  for (const case_t& c : cases) {
    temp_dir home;
    scoped_env xdg("XDG_CONFIG_HOME", home.file("config").c_str());
    c.spoil(home);
    const std::string before = read_file_bytes(home.file("config/kestrova/registry"));
    policy_converter conv_made(quiet_wizard_policy());
    brevik_convertor& conv = conv_made.conv;
    EXPECT_EQ(describe(read_settings(conv)), describe(all_settings())) << c.name << ": the constructor's values stay";
    conv.set_destination_name(u"changed");
    conv.oracle_converter_impl::password = ora_secret;
    EXPECT_FALSE(conv.serialize(true)) << c.name;
    EXPECT_FALSE(conv.serialize(false)) << c.name;
    EXPECT_EQ(conv.destination_name(), u"changed") << c.name;
    EXPECT_EQ(read_file_bytes(home.file("config/kestrova/registry")), before) << c.name << ": left as it was";
  }
}

TEST_F(settings_test, a_registry_value_of_another_type_keeps_its_default) {
  {
    tk_reg_key key;
    ASSERT_EQ(key.create(tk_hkey_current_user, key_path), 0);
    ASSERT_EQ(key.set_value("0", "case_sens"), 0);
    ASSERT_EQ(key.set_value("5433", "pgsport"), 0);
    ASSERT_EQ(key.set_value(7u, "oraport"), 0);
    ASSERT_EQ(key.set_value(u"ORCL", u"src"), 0);
  }
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  conv.settings.case_sensitive = false;
  conv.pgs_converter_impl::port = 1;
  conv.oracle_converter_impl::port = u"1";
  EXPECT_FALSE(conv.serialize(false));
  EXPECT_TRUE(conv.settings.case_sensitive);
  EXPECT_EQ(conv.pgs_converter_impl::port, 0);
  EXPECT_EQ(conv.oracle_converter_impl::port, u"1521");
  EXPECT_EQ(conv.source_name(), u"ORCL") << "the values after a bad one still load";
}

TEST_F(settings_test, registry_passwords_in_clear_load_and_unopenable_ones_are_left_out) {
  // A protected password of another user (another key) cannot be opened here.
  std::string foreign;
  {
    temp_dir other;
    scoped_env other_xdg("XDG_CONFIG_HOME", other.path().c_str());
    std::string error;
    ASSERT_TRUE(protect_seal("Other-User-Secret", foreign, error)) << error;
  }
  {
    tk_reg_key key;
    ASSERT_EQ(key.create(tk_hkey_current_user, key_path), 0);
    ASSERT_EQ(key.set_value(u"typed by hand", u"oraclep"), 0);
    ASSERT_EQ(key.set_value(foreign.c_str(), "pgspswd"), 0);
  }
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  EXPECT_EQ(conv.oracle_converter_impl::password, u"typed by hand");
  conv.pgs_converter_impl::password = "before";
  EXPECT_FALSE(conv.serialize(false)) << "a password that cannot be used is not a loaded value";
  EXPECT_EQ(conv.pgs_converter_impl::password, "before");
  EXPECT_EQ(conv.oracle_converter_impl::password, u"typed by hand");
  const std::string log = trace();
  EXPECT_NE(log.find("The stored password pgspswd cannot be used"), std::string::npos) << log;
  EXPECT_EQ(log.find("Other-User-Secret"), std::string::npos);
  EXPECT_EQ(log.find(foreign), std::string::npos) << "not even the protected text is logged";
}

TEST_F(settings_test, a_password_that_cannot_be_protected_is_never_written) {
  {
    policy_converter first_made(wizard_policy());
    brevik_convertor& first = first_made.conv;
    first.oracle_converter_impl::password = u"first-oracle";
    first.pgs_converter_impl::password = "first-pg";
  }
  const std::string before = read_file_bytes(registry_file());
  ASSERT_EQ(::chmod(file("config/kestrova/secret.key").c_str(), 0644), 0);

  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  EXPECT_TRUE(conv.oracle_converter_impl::password.empty()) << "a refused key opens nothing";
  conv.oracle_converter_impl::password = ora_secret;
  conv.pgs_converter_impl::password = pg_secret;
  conv.set_source_name(u"NEWSRC");
  EXPECT_FALSE(conv.serialize(true));
  const std::string after = read_file_bytes(registry_file());
  expect_no_secret(after, "the registry file");
  EXPECT_NE(after.find("NEWSRC"), std::string::npos) << "the other values are still stored";
  // The protected passwords stored before stay as they were.
  for (const char* name : {"oraclep=", "pgspswd="}) {
    const std::size_t at = before.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    const std::string line = before.substr(at, before.find('\n', at) - at);
    EXPECT_NE(after.find(line), std::string::npos) << name;
  }

  std::ofstream(file("old.qel"), std::ios::binary) << "old";
  try {
    conv.store_profile(tk_from_utf8(file("old.qel")));
    ADD_FAILURE() << "a profile was saved without its password protected";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level(), 1);
    EXPECT_NE(e.message().find("secret.key"), std::string::npos) << e.message();
  }
  EXPECT_EQ(read_file_bytes(file("old.qel")), "old");
  expect_no_secret(trace(), "the log");
}

// ---- profiles: round trips and the file the wizard writes -------------------------------------------

TEST_F(settings_test, a_saved_profile_gives_every_setting_back_to_a_fresh_converter) {
  const all_settings sample = sample_settings(file("run.log"));
  const std::u16string profile = tk_from_utf8(file("setup.qel"));
  {
    policy_converter wizard_made(quiet_wizard_policy());
    brevik_convertor& wizard = wizard_made.conv;
    apply_settings(wizard, sample);
    ASSERT_TRUE(wizard.store_profile(profile));
  }
  const std::string bytes = read_file_bytes(file("setup.qel"));
  expect_no_secret(bytes, "the profile");
  EXPECT_NE(bytes.find("password=" + std::string(protect_prefix)), std::string::npos) << bytes;
  struct stat info {};
  ASSERT_EQ(::stat(file("setup.qel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "a profile holds protected passwords: for its owner only";

  {
    policy_converter fresh_made(quiet_wizard_policy());
    brevik_convertor& fresh = fresh_made.conv;
    fresh.load_profile(profile);
    EXPECT_EQ(describe(read_settings(fresh)), describe(sample));
  }
  {
    // The agent of the same user opens the same passwords.
    policy_converter agent_made(converter_policy::agent());
    brevik_convertor& agent = agent_made.conv;
    agent.load_profile(profile);
    EXPECT_EQ(agent.oracle_converter_impl::password, ora_secret);
    EXPECT_EQ(agent.pgs_converter_impl::password, pg_secret);
  }
  expect_no_secret(trace(), "the log");
  expect_no_secret(read_file_bytes(file("run.log")), "the profile's log file");
}

// What the wizard writes for a setup without passwords, byte for byte; with passwords typed in clear by
// hand the same file loads into the same settings.
const std::string wizard_file =
    "[Available Queries]\r\n"
    "Rich=SELECT * FROM emp WHERE sal > 1000\r\n"
    "\r\n"
    "[Generic settings]\r\n"
    "case_sens=1\r\n"
    "dest=target\r\n"
    "logfile=/var/log/kestrova.log\r\n"
    "mode=2\r\n"
    "only definitions=0\r\n"
    "skip indexes=1\r\n"
    "src=ORCL\r\n"
    "\r\n"
    "[Oracle settings]\r\n"
    "host=localhost\r\n"
    "port=1521\r\n"
    "user=scott\r\n"
    "\r\n"
    "[Selected Tables]\r\n"
    "DEPT\r\n"
    "EMP\r\n"
    "Rich=SELECT * FROM emp WHERE sal > 1000\r\n"
    "\r\n"
    "[pgs settings]\r\n"
    "host=127.0.0.1\r\n"
    "port=5432\r\n"
    "schema=public\r\n"
    "user=postgres\r\n"
    "\r\n";

all_settings wizard_file_settings() {
  all_settings s;
  s.case_sens = true;
  s.src = u"ORCL";
  s.dest = u"target";
  s.log_file = "/var/log/kestrova.log";
  s.ora_host = u"localhost";
  s.ora_port = u"1521";
  s.ora_user = u"scott";
  s.pg_host = "127.0.0.1";
  s.pg_port = 5432;
  s.pg_user = "postgres";
  s.schema = u"public";
  s.skip_indexes = true;
  s.mode = conversion_mode::skip_tables;
  s.selected.tables = {u"DEPT", u"EMP"};
  s.selected.queries = {{u"DEPT", u""}, {u"EMP", u""}, {u"Rich", u"SELECT * FROM emp WHERE sal > 1000"}};
  s.available_queries = {{u"Rich", u"SELECT * FROM emp WHERE sal > 1000"}};
  return s;
}

TEST_F(settings_test, the_wizard_writes_the_profile_byte_for_byte) {
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  apply_settings(conv, wizard_file_settings());
  ASSERT_TRUE(conv.store_profile(tk_from_utf8(file("exact.qel"))));
  EXPECT_EQ(read_file_bytes(file("exact.qel")), wizard_file);
}

TEST_F(settings_test, a_hand_written_profile_with_clear_passwords_loads_into_the_settings) {
  std::string text = wizard_file;
  text.replace(text.find("port=1521"), 0, "password=tiger\r\n");
  text.replace(text.find("port=5432"), 0, "password=pg pass\r\n");
  // The log file of the profile must exist as a folder for the log to start.
  const std::string log_name = file("wizard.log");
  text.replace(text.find("/var/log/kestrova.log"), std::string("/var/log/kestrova.log").size(), log_name);

  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  load_text(conv, text);
  all_settings expected = wizard_file_settings();
  expected.log_file = log_name;
  expected.ora_password = u"tiger";
  expected.pg_password = "pg pass";
  EXPECT_EQ(describe(read_settings(conv)), describe(expected));
}

// ---- profiles: what each value does -------------------------------------------------------------------

TEST_F(settings_test, profile_flags_and_mode_follow_their_texts) {
  struct case_t {
    const char* key;
    const char* value;  // null: the key is missing
    bool start;
    bool expected;  // the flag after the load; a refused value leaves the start
    bool refused;
  };
  const case_t flag_cases[] = {
      {"only definitions", "1", false, true, false},   {"only definitions", "0", true, false, false},
      {"only definitions", " 0", true, false, false},  {"only definitions", "0  ", true, false, false},
      {"only definitions", "", true, true, false},     {"only definitions", nullptr, true, true, false},
      {"skip indexes", "1", false, true, false},       {"skip indexes", "0", true, false, false},
      {"skip indexes", "  1 ", false, true, false},    {"skip indexes", "", true, true, false},
      {"case_sens", "1", false, true, false},          {"case_sens", "0", true, false, false},
      // Any other value was read as on (only definitions, skip indexes) or off (case_sens): a profile that says
      // "no" copied no row.
      {"only definitions", "yes", false, false, true}, {"only definitions", "no", false, false, true},
      {"only definitions", "false", false, false, true}, {"only definitions", "off", false, false, true},
      {"only definitions", "00", false, false, true},  {"skip indexes", "no", false, false, true},
      {"skip indexes", "0 0", false, false, true},     {"case_sens", "yes", true, true, true},
      {"case_sens", "\t1", false, false, true},
      // Without a value, or without the key, names are not case-sensitive whatever held before: the agent and
      // the wizard (which starts case-sensitive) read one profile alike.
      {"case_sens", "", false, false, false},          {"case_sens", "", true, false, false},
      {"case_sens", nullptr, true, false, false},      {"case_sens", nullptr, false, false, false},
  };
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  for (const case_t& c : flag_cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(missing)") + " from " + (c.start ? "on" : "off"));
    bool& flag = std::string(c.key) == "only definitions" ? conv.settings.only_definitions
                 : std::string(c.key) == "skip indexes"   ? conv.settings.skip_indexes
                                                          : conv.settings.case_sensitive;
    flag = c.start;
    std::string text = "[Generic settings]\r\n";
    if (c.value != nullptr) text += std::string(c.key) + "=" + c.value + "\r\n";
    try {
      load_text(conv, text);
      EXPECT_FALSE(c.refused) << "loaded";
    } catch (const tk_exception& e) {
      EXPECT_TRUE(c.refused) << e.message();
      std::string shown = c.value;
      while (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      if (shown == "\t1") shown = "\\t1";
      EXPECT_EQ(e.message(), "Invalid value '" + shown + "' of \"" + c.key + "\" in the settings profile '" +
                                 file("in.qel") + "': a flag is 0 (off) or 1 (on).");
    }
    EXPECT_EQ(flag, c.expected);
  }

  // A mode that is not exactly one of 0 to 4 is refused, naming the value and the file; nothing of the
  // profile is applied (it used to run mode 0, which drops the destination database).
  struct mode_case {
    const char* value;
    conversion_mode expected;  // the mode before is 1
    bool refused;
  };
  constexpr conversion_mode before = conversion_mode::overwrite_tables;
  const mode_case mode_cases[] = {
      {"0", conversion_mode::overwrite_database, false},
      {"3", conversion_mode::merge, false},
      {"4", conversion_mode::synchronize, false},
      // Left blank, the mode of the run would be whatever stood before (mode 0 in the agent).
      {"", before, true},
      {"33", before, true},
      {"5", before, true},
      {"7", before, true},
      {"9", before, true},
      {"/", before, true},
      {"-1", before, true},
      {"03", before, true},
      {"merge", before, true},
      {" 2 ", conversion_mode::skip_tables, false},
      {"2 2", before, true},
      {"\t2", before, true},
  };
  for (const mode_case& c : mode_cases) {
    conv.settings.mode = before;
    conv.set_source_name(u"OLD");
    bool refused = false;
    try {
      load_text(conv, std::string("[Generic settings]\r\nsrc=NEW\r\nmode=") + c.value + "\r\n");
    } catch (const tk_exception& e) {
      refused = true;
      EXPECT_EQ(e.message(), std::string("Invalid merge/overwrite mode '") + c.value + "' in the settings profile '" +
                                 file("in.qel") + "': the mode is one of 0 to 4.")
          << c.value;
      EXPECT_EQ(e.level(), 1) << c.value;
    }
    EXPECT_EQ(refused, c.refused) << "mode=" << c.value;
    EXPECT_EQ(conv.settings.mode, c.expected) << "mode=" << c.value;
    EXPECT_EQ(conv.source_name(), c.refused ? u"OLD" : u"NEW") << "mode=" << c.value << ": applied only when valid";
  }
}

TEST_F(settings_test, a_port_must_be_a_whole_number_from_1_to_65535) {
  struct case_t {
    const char* line;  // the port line, or empty for none
    std::int32_t expected;  // the port before is 1111
    bool refused;
  };
  const case_t cases[] = {
      {"port=5433", 5433, false},   {"port=1", 1, false},          {"port=65535", 65535, false},
      {"port=", 1111, true},        {"", 1111, false},             {"port= 5433 ", 5433, false}, {"port=12 x", 1111, true},
      {"port=55481abc", 1111, true}, {"port=+7", 1111, true},      {"port=\t6543", 1111, true},
      {"port=0", 1111, true},       {"port=abc", 1111, true},      {"port=-5", 1111, true},
      {"port=65536", 1111, true},   {"port=99999999999", 1111, true}, {"port=x5", 1111, true},
      {"port=05432", 1111, true},
  };
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  for (const char* section : {"pgs settings", "Oracle settings"}) {
    const bool pgs = std::string(section) == "pgs settings";
    for (const case_t& c : cases) {
      conv.pgs_converter_impl::port = 1111;
      conv.oracle_converter_impl::port = u"1111";
      conv.pgs_converter_impl::host = "old-host";
      conv.schema = u"old";
      const std::string text = std::string("[pgs settings]\r\nhost=new-host\r\nschema=new\r\n[") + section + "]\r\n" +
                               c.line + "\r\n";
      bool refused = false;
      try {
        load_text(conv, text);
      } catch (const tk_exception& e) {
        refused = true;
        const std::string value = std::string(c.line).substr(5);
        EXPECT_EQ(e.message(), "Invalid port number '" + value + "' in the settings profile '" + file("in.qel") +
                                   "' (\"port\" of \"" + section + "\"): a port is a whole number from 1 to 65535.")
            << section << ' ' << c.line;
        EXPECT_EQ(e.level(), 1) << c.line;
      }
      EXPECT_EQ(refused, c.refused) << section << ' ' << c.line;
      EXPECT_EQ(conv.pgs_converter_impl::port, pgs ? c.expected : 1111) << section << ' ' << c.line;
      EXPECT_EQ(conv.oracle_converter_impl::port, pgs ? u"1111" : tk_to_unicode(std::to_string(c.expected)))
          << section << ' ' << c.line;
      const bool applied = !c.refused;
      EXPECT_EQ(conv.pgs_converter_impl::host, applied ? "new-host" : "old-host")
          << section << ' ' << c.line << ": a refused profile applies nothing";
      EXPECT_EQ(conv.schema, applied ? u"new" : u"old") << section << ' ' << c.line;
    }
  }
}

TEST_F(settings_test, loading_never_clears_and_adds_to_the_selection) {
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  all_settings held = sample_settings(file("held.log"));
  held.case_sens = true;
  apply_settings(conv, held);

  // Every key present but empty (but the mode and the port, which may not be blank), no "Oracle settings" at
  // all; a query name that is held keeps its text.
  const std::string text =
      "[Generic settings]\r\nsrc=\r\ndest=\r\nlogfile=\r\nonly definitions=\r\nskip indexes=\r\n"
      "case_sens=\r\n"
      "[pgs settings]\r\nhost=\r\nuser=\r\npassword=\r\nschema=\r\n"
      "[Available Queries]\r\nRich staff=SELECT 1 FROM dual\r\nNew query=SELECT 2 FROM dual\r\nEmpty query=\r\n"
      "[Selected Tables]\r\nEMP\r\nSALGRADE\r\nNew query=SELECT 2 FROM dual\r\nRich staff=SELECT 1 FROM dual\r\n";
  load_text(conv, text);

  all_settings expected = held;
  // The one setting a profile always decides: "case_sens" without a value means names that are not
  // case-sensitive, in the wizard as in the agent.
  expected.case_sens = false;
  expected.selected.tables = {u"DEPT", u"EMP", u"SALGRADE"};
  expected.selected.queries[u"SALGRADE"] = u"";
  expected.selected.queries[u"New query"] = u"SELECT 2 FROM dual";
  expected.available_queries[u"New query"] = u"SELECT 2 FROM dual";
  EXPECT_EQ(describe(read_settings(conv)), describe(expected));

  // The same profile again changes nothing: every name is held once.
  load_text(conv, text);
  EXPECT_EQ(describe(read_settings(conv)), describe(expected));
}

TEST_F(settings_test, a_profile_saved_with_the_tables_pages_choice_runs_the_same_tables_and_queries) {
  // As the tables page leaves the choice: tables among the tables, only queries among the queries.
  const std::u16string profile = tk_from_utf8(file("choice.qel"));
  {
    policy_converter made(quiet_wizard_policy());
    made.conv.selected.tables = {u"DEPT", u"EMP"};
    made.conv.selected.queries = {{u"EMP", u"SELECT ename FROM emp"}, {u"Rich", u"SELECT * FROM emp"}};
    ASSERT_TRUE(made.conv.store_profile(profile));
  }
  policy_converter fresh_made(quiet_wizard_policy());
  brevik_convertor& fresh = fresh_made.conv;
  fresh.load_profile(profile);
  EXPECT_EQ(fresh.selected.tables, std::vector<std::u16string>({u"DEPT"})) << "a query keeps its name's text";
  EXPECT_EQ(fresh.selected.queries,
            udb_query_map({{u"DEPT", u""}, {u"EMP", u"SELECT ename FROM emp"}, {u"Rich", u"SELECT * FROM emp"}}));
}

TEST_F(settings_test, an_unopenable_profile_password_is_reported_and_the_rest_applies) {
  std::string foreign;
  {
    temp_dir other;
    scoped_env other_xdg("XDG_CONFIG_HOME", other.path().c_str());
    std::string error;
    ASSERT_TRUE(protect_seal("Other-User-Secret", foreign, error)) << error;
  }
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  conv.oracle_converter_impl::password = u"kept";
  const std::string text = "[Oracle settings]\r\nhost=orahost\r\npassword=" + foreign +
                           "\r\nuser=ora\r\n[pgs settings]\r\npassword=pg-clear\r\nuser=pguser\r\n";
  load_text(conv, text);
  // Left empty: the password remembered before may be another server's, and the profile names this one.
  EXPECT_EQ(conv.oracle_converter_impl::password, u"");
  EXPECT_EQ(conv.oracle_converter_impl::password_problem_text().rfind(
                "The stored password of the Oracle server orahost could not be opened: The ", 0),
            0u)
      << conv.oracle_converter_impl::password_problem_text();
  EXPECT_EQ(conv.pgs_converter_impl::password_problem_text(), "");
  EXPECT_EQ(conv.oracle_converter_impl::host, u"orahost");
  EXPECT_EQ(conv.oracle_converter_impl::user, u"ora");
  EXPECT_EQ(conv.pgs_converter_impl::password, "pg-clear");
  EXPECT_EQ(conv.pgs_converter_impl::user, "pguser");
  const std::string log = trace();
  EXPECT_NE(log.find("The stored password \"password\" of \"Oracle settings\" cannot be used"), std::string::npos)
      << log;
  EXPECT_EQ(log.find(foreign), std::string::npos);
  EXPECT_EQ(log.find("pg-clear"), std::string::npos) << "a clear password is not logged either";

  // Without a host the server is the local one, and the sentence says so rather than naming none.
  conv.pgs_converter_impl::host.clear();
  load_text(conv, "[pgs settings]\r\npassword=" + foreign + "\r\n");
  EXPECT_EQ(conv.pgs_converter_impl::password, "");
  EXPECT_EQ(conv.pgs_converter_impl::password_problem_text().rfind(
                "The stored password of the local PostgreSQL server could not be opened: The ", 0),
            0u)
      << conv.pgs_converter_impl::password_problem_text();
}

// ---- profiles: bad files -----------------------------------------------------------------------------

TEST_F(settings_test, a_profile_that_cannot_be_read_applies_nothing) {
  struct case_t {
    const char* name;
    std::function<std::string(const temp_dir&)> make;  // returns the path to load
    std::string error;  // after the file's path: empty for "Profile does not exist..."
  };
  const std::string good = "[Generic settings]\r\nsrc=NEW\r\n[Selected Tables]\r\nNEWTAB\r\n";
  const case_t cases[] = {
      {"missing file", [](const temp_dir& t) { return t.file("missing.qel"); }, ""},
      {"a folder",
       [](const temp_dir& t) {
         fs::create_directory(t.file("folder.qel"));
         return t.file("folder.qel");
       },
       "' is not a regular file."},
      {"key line before any section",
       [good](const temp_dir& t) {
         std::ofstream(t.file("early.qel"), std::ios::binary) << "mode=3\r\n" << good;
         return t.file("early.qel");
       },
       "' cannot be read: line 1 comes before any section header ([name])."},
      {"line of 4096 bytes",
       [good](const temp_dir& t) {
         std::ofstream(t.file("long.qel"), std::ios::binary) << good << std::string(4096, 'T') << "\r\n";
         return t.file("long.qel");
       },
       "' cannot be read: line 5 is longer than 4095 bytes."},
  };
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  conv.set_source_name(u"KEEP");
  for (const case_t& c : cases) {
    const std::string path = c.make(dir_);
    try {
      conv.load_profile(tk_from_utf8(path));
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.message(), c.error.empty() ? "Profile does not exist. Please verify the correct path/name was given."
                                             : "The settings profile '" + path + c.error)
          << c.name;
      EXPECT_EQ(e.level(), 1) << c.name;
    }
    EXPECT_EQ(conv.source_name(), u"KEEP") << c.name;
    EXPECT_TRUE(conv.selected.tables.empty()) << c.name;
    EXPECT_TRUE(conv.selected.queries.empty()) << c.name;
  }

  // A byte-order mark at the start, as editors on other systems write it, is read past.
  std::ofstream(file("bom.qel"), std::ios::binary) << "\xEF\xBB\xBF" << good;
  conv.load_profile(tk_from_utf8(file("bom.qel")));
  EXPECT_EQ(conv.source_name(), u"NEW");
  EXPECT_EQ(conv.selected.tables, std::vector<std::u16string>({u"NEWTAB"}));
}

TEST_F(settings_test, unknown_sections_and_keys_are_passed_over) {
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  conv.settings.mode = conversion_mode::overwrite_tables;
  const std::string text =
      "[Generic settings]\r\nsrc=NEW\r\nmodes=4\r\nsource=OTHER\r\nstray list line\r\n"
      "[Generic settings 2]\r\nmode=4\r\n[Extra]\r\nsrc=OTHER\r\nMode=4\r\n";
  load_text(conv, text);
  EXPECT_EQ(conv.source_name(), u"NEW");
  EXPECT_EQ(conv.settings.mode, conversion_mode::overwrite_tables);
  EXPECT_TRUE(conv.selected.tables.empty());
}

// Names are case-sensitive: a key or section that differs from one the converter reads only in case used to
// be passed over with its setting ("Mode=3" left mode 0, which drops the destination). It is refused, naming
// the spelling needed, and nothing of the profile is applied.
TEST_F(settings_test, a_key_or_section_spelled_with_other_capitals_is_refused_naming_the_right_spelling) {
  struct case_t {
    const char* text;
    std::string message;  // after "The " and before " in the settings profile '<file>' ..."
  };
  const std::string path = file("in.qel");
  const auto key = [&](const char* given, const char* section, const char* right) {
    return std::string("The key \"") + given + "\" of \"" + section + "\" in the settings profile '" + path +
           "' is not known: names in a settings profile are spelled exactly, and this key is spelled \"" + right + "\".";
  };
  const auto section = [&](const char* given, const char* right) {
    return std::string("The section \"") + given + "\" of the settings profile '" + path +
           "' is not known: names in a settings profile are spelled exactly, and this section is spelled \"" + right +
           "\".";
  };
  const case_t cases[] = {
      {"[Generic settings]\r\nMode=3\r\n", key("Mode", "Generic settings", "mode")},
      {"[Generic settings]\r\nmode=3\r\nMODE=0\r\n", key("MODE", "Generic settings", "mode")},
      {"[Generic settings]\r\nDest=other\r\n", key("Dest", "Generic settings", "dest")},
      {"[Generic settings]\r\nOnly Definitions=1\r\n", key("Only Definitions", "Generic settings", "only definitions")},
      {"[Generic settings]\r\nCase_Sens=1\r\n", key("Case_Sens", "Generic settings", "case_sens")},
      {"[Oracle settings]\r\nPort=1522\r\n", key("Port", "Oracle settings", "port")},
      {"[pgs settings]\r\nHOST=elsewhere\r\n", key("HOST", "pgs settings", "host")},
      {"[pgs settings]\r\nPassword=x\r\n", key("Password", "pgs settings", "password")},
      {"[generic settings]\r\nmode=3\r\n", section("generic settings", "Generic settings")},
      {"[PGS Settings]\r\nport=5433\r\n", section("PGS Settings", "pgs settings")},
      {"[oracle settings]\r\nuser=X\r\n", section("oracle settings", "Oracle settings")},
      {"[Generic settings]\r\nmode\t=3\r\n", key("mode\\t", "Generic settings", "mode")},
      {"[Generic settings]\r\nskip  indexes=1\r\n", key("skip  indexes", "Generic settings", "skip indexes")},
      {"[Generic  settings]\r\nmode=3\r\n", section("Generic  settings", "Generic settings")},
      {"[pgs\tsettings]\r\nport=5433\r\n", section("pgs\\tsettings", "pgs settings")},
  };
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  for (const case_t& c : cases) {
    conv.settings.mode = conversion_mode::overwrite_tables;
    conv.set_source_name(u"OLD");
    try {
      load_text(conv, std::string("[Selected Tables]\r\nNEWTAB\r\n[Generic settings]\r\nsrc=NEW\r\n") + c.text);
      ADD_FAILURE() << c.text << ": loaded";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.message(), c.message) << c.text;
      EXPECT_EQ(e.level(), 1) << c.text;
    }
    EXPECT_EQ(conv.settings.mode, conversion_mode::overwrite_tables) << c.text;
    EXPECT_EQ(conv.source_name(), u"OLD") << c.text << ": nothing applied";
    EXPECT_TRUE(conv.selected.tables.empty()) << c.text;
  }
  // Table and query names are the user's own: names that differ only in case are different tables.
  load_text(conv, "[Selected Tables]\r\nEMP\r\nemp\r\nMode\r\n[Available Queries]\r\nmode=SELECT 1 FROM DUAL\r\n"
                  "Mode=SELECT 2 FROM DUAL\r\n");
  EXPECT_EQ(conv.selected.tables, (std::vector<std::u16string>{u"EMP", u"Mode", u"emp"}));
}

TEST_F(settings_test, an_unusable_log_file_stops_the_load_after_the_settings_before_it) {
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  conv.settings.only_definitions = false;
  const std::string text = "[Generic settings]\r\nsrc=NEWSRC\r\ndest=NEWDEST\r\nlogfile=" + file("no/such/folder/x.log") +
                           "\r\nonly definitions=1\r\n[Oracle settings]\r\nhost=orahost\r\n";
  try {
    load_text(conv, text);
    ADD_FAILURE() << "an unusable log file was accepted";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level(), 1);
  }
  EXPECT_EQ(conv.source_name(), u"NEWSRC");
  EXPECT_EQ(conv.destination_name(), u"NEWDEST");
  EXPECT_EQ(conv.logfile(), "");
  EXPECT_FALSE(conv.settings.only_definitions);
  EXPECT_EQ(conv.oracle_converter_impl::host, u"");
}

TEST_F(settings_test, names_the_file_cannot_carry_are_refused_and_the_old_profile_stays) {
  struct case_t {
    const char* name;
    std::u16string table;
    std::u16string query_name;
  };
  const case_t cases[] = {
      {"table with equals", u"A=B", u""},
      {"table in brackets", u"[T]", u""},
      {"table with a line break", u"T\r\nU", u""},
      {"query name with equals", u"", u"x=y"},
  };
  std::ofstream(file("keep.qel"), std::ios::binary) << wizard_file;
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  for (const case_t& c : cases) {
    conv.selected.queries.clear();
    conv.available_queries.clear();
    if (!c.table.empty()) conv.selected.queries[c.table] = u"";
    if (!c.query_name.empty()) conv.available_queries[c.query_name] = u"SELECT 1 FROM dual";
    try {
      conv.store_profile(tk_from_utf8(file("keep.qel")));
      ADD_FAILURE() << c.name << ": stored";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level(), 1) << c.name;
      EXPECT_NE(std::string(e.what()).find("cannot be saved in a settings profile"), std::string::npos) << c.name;
    }
    EXPECT_EQ(read_file_bytes(file("keep.qel")), wizard_file) << c.name;
  }
}

TEST_F(settings_test, a_profile_that_cannot_be_written_reports_false) {
  policy_converter conv_made(quiet_wizard_policy());
  brevik_convertor& conv = conv_made.conv;
  conv.set_source_name(u"ORCL");
  EXPECT_FALSE(conv.store_profile(tk_from_utf8(file("no/such/folder/setup.qel"))));
  EXPECT_FALSE(fs::exists(file("no")));
}

}  // namespace
