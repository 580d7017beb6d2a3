// Settings profiles: how each kind of line reads, what stops a load, the exact bytes a store writes,
// round trips (multi-line and long values included), names the format cannot carry, and safe writing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "model/udb_profile.h"
#include "support/process_heap.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

// One line per section that holds keys or is not one of the three standard ones ("[name]"), one per key
// ("key=<value>"), then one per list line ("list [name] <raw>").
std::string dump(const udb_profile& profile) {
  std::string out;
  for (const auto& [name, keys] : profile.sections()) {
    const bool standard = name == udb_profile::queries_section || name == udb_profile::tables_section ||
                          name == udb_profile::generic_section;
    if (standard && keys.empty()) continue;
    out += "[" + narrow(name) + "]\n";
    for (const auto& [key, value] : keys) out += narrow(key) + "=<" + narrow(value) + ">\n";
  }
  for (const auto& [name, lines] : profile.lists()) {
    for (const std::u16string& line : lines) out += "list [" + narrow(name) + "] <" + narrow(line) + ">\n";
  }
  return out;
}

struct load_case {
  const char* label;
  std::string file;
  std::string error;  // what follows "The settings profile '<path>' cannot be read: "; empty when it loads
  std::string expected;
};

TEST(udb_profile, load_cases) {
  const std::string line4095(4095, 'x');
  const load_case cases[] = {
      {"blanks around the equals sign are no part of the key or the value",
       "[Generic settings]\r\nsrc =   X\r\n", "", "[Generic settings]\nsrc=<X>\n"},
      {"a tab around a value is part of it", "[S]\r\nk=\tv\t\r\n", "", "[S]\nk=<\tv\t>\n"},
      {"the first equals sign splits key and value", "[Generic settings]\r\na=b=c\r\n", "",
       "[Generic settings]\na=<b=c>\n"},
      {"a repeated key stops the load, naming it", "[S]\r\nk=1\r\nj=2\r\nk=1\r\n",
       "line 4 gives the key \"k\" of \"S\" a second time.", ""},
      {"a key repeated under a second header of its section stops the load",
       "[S]\r\nk=1\r\n[T]\r\nk=2\r\n[S]\r\n k =3\r\n", "line 6 gives the key \"k\" of \"S\" a second time.", ""},
      {"the same key in two sections is two keys", "[S]\r\nk=1\r\n[T]\r\nk=2\r\n", "", "[S]\nk=<1>\n[T]\nk=<2>\n"},
      {"an empty pair of brackets opens a section with an empty name; a lone bracket is a list line",
       "[]\r\nk=v\r\n[\r\n", "", "[]\n[=<>\nk=<v>\nlist [] <[>\n"},
      {"blanks inside the brackets stay in the name", "[ A ]\r\nk=v\r\n", "", "[ A ]\nk=<v>\n"},
      {"a header indented by a tab is a list line, and tabs stay in keys", "[S]\r\n\t[T]\r\n\tk =v\r\n", "",
       "[S]\n\t[T]=<>\n\tk=<v>\nlist [S] <\t[T]>\n"},
      {"a list line is a list entry as written and a key with an empty value",
       "[Selected Tables]\r\n  ORDERS  \r\nLINES\r\n", "",
       "[Selected Tables]\nLINES=<>\nORDERS=<>\nlist [Selected Tables] <  ORDERS  >\n"
       "list [Selected Tables] <LINES>\n"},
      {"a byte-order mark at the start is passed over", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "", "[S]\nk=<v>\n"},
      {"a byte-order mark does not make a key line before any header valid", "\xEF\xBB\xBFk=v\r\n[S]\r\n",
       "line 1 comes before any section header ([name]).", ""},
      {"a byte-order mark elsewhere is text", "[S]\r\n\xEF\xBB\xBFk=v\r\n", "", "[S]\n\xEF\xBB\xBFk=<v>\n"},
      {"an empty file adds nothing", "", "", ""},
      {"empty and blank lines are skipped", "\r\n   \r\n[S]\r\n\r\nk=v\r\n  \r\n", "", "[S]\nk=<v>\n"},
      {"a key line before any header stops the load", "\r\nk=v\r\n[S]\r\nj=w\r\n",
       "line 2 comes before any section header ([name]).", ""},
      {"a list line before any header stops the load", "T1\r\n[S]\r\n", "line 1 comes before any section header ([name]).",
       ""},
      {"lines ended by a line feed alone read the same", "[S]\nk = v\nT\n", "", "[S]\nT=<>\nk=<v>\nlist [S] <T>\n"},
      {"the last line needs no line end", "[S]\r\nk=v", "", "[S]\nk=<v>\n"},
      {"a line of exactly 4095 bytes is read", "[S]\r\nk=" + line4095.substr(2) + "\r\n", "",
       "[S]\nk=<" + line4095.substr(2) + ">\n"},
      {"a line of 4096 bytes stops the load and adds nothing, not even what came before",
       "[S]\r\na=1\r\nk=" + line4095.substr(1) + "\r\nb=2\r\n", "line 3 is longer than 4095 bytes.", ""},
      {"a last line of 4096 bytes without a line end stops the load", "[S]\r\n" + line4095 + "y",
       "line 2 is longer than 4095 bytes.", ""},
      {"a NUL byte is binary content", std::string("[S]\r\nk=v\0w\r\n", 12), "line 2 holds binary content (a NUL byte).",
       ""},
      {"binary content before any line end", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 11),
       "line 1 holds binary content (a NUL byte).", ""},
      {"blanks at the end of a value are dropped with the line's", "[S]\r\nk=v  \r\n", "", "[S]\nk=<v>\n"},
      // Read as they were, they became other names and values ("caf\xE9" a name with U+FFFD).
      {"a Latin-1 byte is not UTF-8", "[S]\r\nk=caf\xE9\r\n", "line 2 is not UTF-8 text (save the profile as UTF-8).",
       ""},
      {"a key that is not UTF-8", "[S]\r\na=1\r\n\xFC" "ber=2\r\n", "line 3 is not UTF-8 text (save the profile as UTF-8).",
       ""},
      {"a header that is not UTF-8", "[\xC4nderung]\r\n", "line 1 is not UTF-8 text (save the profile as UTF-8).", ""},
      {"an overlong form is not UTF-8", "[S]\r\nk=\xC0\xAF\r\n", "line 2 is not UTF-8 text (save the profile as UTF-8).", ""},
      {"an encoded surrogate is not UTF-8", "[S]\r\nk=\xED\xA0\x80\r\n",
       "line 2 is not UTF-8 text (save the profile as UTF-8).", ""},
      {"a sequence cut short at the line end is not UTF-8", "[S]\r\nk=\xE2\x82\r\n",
       "line 2 is not UTF-8 text (save the profile as UTF-8).", ""},
      {"a replacement character written as UTF-8 is text", "[S]\r\nk=caf\xEF\xBF\xBD \xF0\x9F\x98\x80\r\n", "",
       "[S]\nk=<caf\xEF\xBF\xBD \xF0\x9F\x98\x80>\n"},
      {"a line that starts with a continuation mark adds a line break and a piece to the value before",
       "[Available Queries]\r\nq=SELECT *\r\n\xE2\x80\xA8" "FROM t\r\n\xE2\x80\xA9WHERE 1=1\r\n\xE2\x81\xA0 AND 2=2\r\n",
       "", "[Available Queries]\nq=<SELECT *\r\nFROM t\nWHERE 1=1 AND 2=2>\n"},
      {"a repeated key with a continuation stops the load",
       "[S]\r\nq=first\r\nq=second\r\n\xE2\x80\xA8more\r\nT\r\n", "line 3 gives the key \"q\" of \"S\" a second time.",
       ""},
      {"a continuation mark after a header is an ordinary list line", "[S]\r\n\xE2\x80\xA8x\r\n", "",
       "[S]\n\xE2\x80\xA8x=<>\nlist [S] <\xE2\x80\xA8x>\n"},
  };
  temp_dir dir;
  for (const load_case& c : cases) {
    const std::string path = dir.file("case.qel");
    write_file_bytes(path, c.file);
    udb_profile profile;
    try {
      profile.load(wide(path));
      EXPECT_EQ(c.error, "") << c.label << ": loaded";
      EXPECT_EQ(narrow(profile.file_name()), path) << c.label;
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.message(), "The settings profile '" + path + "' cannot be read: " + c.error) << c.label;
      EXPECT_NE(c.error, "") << c.label;
      EXPECT_EQ(e.level(), 1) << c.label;
      EXPECT_EQ(narrow(profile.file_name()), "") << c.label;
    }
    EXPECT_EQ(dump(profile), c.expected) << c.label;
  }
}

// The whole file is held to 16 MiB, read a line at a time: a profile of exactly that size loads, one byte
// more is refused and adds nothing.
TEST(udb_profile, a_file_larger_than_16_mib_is_refused) {
  constexpr std::size_t limit = 16u << 20;
  const std::string head = "[Selected Tables]\r\nFIRST\r\n[S]\r\n";
  const std::string line = std::string(4095, 'v') + "\r\n";  // a list line of 4095 bytes and the line end
  std::string body = head;
  while (body.size() + line.size() <= limit) body += line;
  const std::size_t last_value = limit - body.size() - 4;
  body += "k=" + std::string(last_value, 'v') + "\r\n";
  ASSERT_EQ(body.size(), limit);
  temp_dir dir;
  const std::string path = dir.file("big.qel");
  write_file_bytes(path, body);
  udb_profile fits;
  fits.load(wide(path));
  EXPECT_EQ(fits.get_value(u"S", u"k"), std::u16string(last_value, u'v')) << "the last line's value";

  write_file_bytes(path, body + "\n");
  udb_profile over;
  try {
    over.load(wide(path));
    ADD_FAILURE() << "a file over the limit loaded";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.message(), "The settings profile '" + path +
                               "' cannot be read: it is larger than 16 MiB, the most a settings profile may hold.");
    EXPECT_EQ(e.level(), 1);
  }
  EXPECT_EQ(dump(over), "");
}

// A huge file without line ends (a 1 GiB sparse file: no disk, all NUL bytes) is refused at its first line,
// having held no more than a line and a buffer: it used to be read whole first (a gigabyte, half a minute).
TEST(udb_profile, a_huge_file_is_refused_at_once_with_bounded_memory) {
  if (!process_heap::start()) GTEST_SKIP() << "the heap is counted through a sanitizer's allocation hooks";
  temp_dir dir;
  const std::string path = dir.file("huge.qel");
  write_file_bytes(path, "");
  ASSERT_EQ(::truncate(path.c_str(), 1LL << 30), 0);
  const long long before = process_heap::current();
  process_heap::reset_peak();
  udb_profile profile;
  try {
    profile.load(wide(path));
    ADD_FAILURE() << "loaded";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.message(), "The settings profile '" + path + "' cannot be read: line 1 is longer than 4095 bytes.");
  }
  EXPECT_LE(process_heap::peak() - before, 1LL << 20) << "heap bytes taken by the load";
}

TEST(udb_profile, loading_adds_to_what_the_profile_holds) {
  temp_dir dir;
  write_file_bytes(dir.file("p.qel"), "[Generic settings]\r\nsrc=FILE\r\ndest=FILE\r\n");
  udb_profile profile;
  profile.set_value(u"Generic settings", u"src", u"HELD");
  profile.load(wide(dir.file("p.qel")));
  EXPECT_EQ(narrow(profile.get_value(u"Generic settings", u"src")), "HELD");
  EXPECT_EQ(narrow(profile.get_value(u"Generic settings", u"dest")), "FILE");
}

TEST(udb_profile, a_missing_file_is_the_level_1_error_and_a_folder_or_fifo_is_no_regular_file) {
  temp_dir dir;
  const std::string fifo = dir.file("fifo.qel");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = "Profile does not exist. Please verify the correct path/name was given.";
  struct case_t {
    std::string path;
    std::string message;
  };
  const case_t cases[] = {
      {dir.file("missing.qel"), missing},
      {std::string(), missing},
      {dir.path(), "The settings profile '" + dir.path() + "' is not a regular file."},
      // Opening a FIFO to read would wait for a writer for ever: it is refused without waiting.
      {fifo, "The settings profile '" + fifo + "' is not a regular file."},
  };
  for (const case_t& c : cases) {
    udb_profile profile;
    try {
      profile.load(wide(c.path));
      ADD_FAILURE() << "no error for '" << c.path << "'";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level(), 1) << c.path;
      EXPECT_EQ(e.message(), c.message) << c.path;
    }
  }
}

TEST(udb_profile, a_file_that_others_may_write_is_loaded_and_said_so) {
  temp_dir dir;
  const std::string path = dir.file("p.qel");
  write_file_bytes(path, "[Generic settings]\r\nsrc=S\r\n");
  for (const ::mode_t mode : {0600, 0644, 0620, 0602, 0666}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    udb_profile profile;
    profile.load(wide(path));
    EXPECT_EQ(narrow(profile.get_value(u"Generic settings", u"src")), "S") << std::oct << mode;
    EXPECT_EQ(profile.others_may_write(), (mode & 022) != 0) << std::oct << mode;
  }
}

TEST(udb_profile, values_and_sections) {
  udb_profile profile;
  EXPECT_EQ(profile.sections().size(), 3u);
  EXPECT_TRUE(profile.get_section_queries().empty());
  EXPECT_TRUE(profile.get_section_tables().empty());
  profile.set_value(u"Oracle settings", u"host", u"db1");
  profile.set_value(u"Oracle settings", u"host", u"db2");
  EXPECT_EQ(narrow(profile.get_value(u"Oracle settings", u"host")), "db1") << "the first value wins";
  EXPECT_EQ(narrow(profile.get_value(u"Oracle settings", u"port")), "");
  EXPECT_EQ(narrow(profile.get_value(u"No such section", u"host")), "");
  profile.set_value(u"Selected Tables", u"ORDERS", u"");
  profile.add_section(u"Selected Tables");  // an existing section is left as it is
  EXPECT_EQ(profile.get_section_tables().count(u"ORDERS"), 1u);
}

std::string fixture_path() {
  const char* source = std::getenv("KESTROVA_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/tests/model/data/wizard_profile.qel";
}

// What the wizard puts into a profile, in the order it does.
udb_profile wizard_profile() {
  udb_profile p;
  const std::u16string query = u"SELECT * FROM ORDERS WHERE TOTAL > 1000";
  p.set_value(u"Available Queries", u"Big orders", query);
  p.set_value(u"Selected Tables", u"ORDERS", u"");
  p.set_value(u"Selected Tables", u"Zahlungsvorgänge", u"");
  p.set_value(u"Selected Tables", u"CUSTOMERS", u"");
  p.set_value(u"Selected Tables", u"Big orders", query);
  p.set_value(u"Generic settings", u"src", u"SHOP");
  p.set_value(u"Generic settings", u"dest", u"shop_copy");
  p.set_value(u"Generic settings", u"logfile", u"/var/log/kestrova/run.log");
  p.set_value(u"Generic settings", u"skip indexes", u"1");
  p.set_value(u"Generic settings", u"only definitions", u"0");
  p.set_value(u"Generic settings", u"mode", u"3");
  p.set_value(u"Oracle settings", u"host", u"db.example.org");
  p.set_value(u"Oracle settings", u"password", u"protected:AbCdEf==");
  p.set_value(u"Oracle settings", u"port", u"1521");
  p.set_value(u"Oracle settings", u"user", u"shop_reader");
  p.set_value(u"pgs settings", u"host", u"127.0.0.1");
  p.set_value(u"pgs settings", u"user", u"kestrova");
  p.set_value(u"pgs settings", u"password", u"");
  p.set_value(u"pgs settings", u"schema", u"public");
  p.set_value(u"pgs settings", u"port", u"5432");
  p.set_value(u"Generic settings", u"case_sens", u"0");
  return p;
}

TEST(udb_profile, store_writes_the_fixture_byte_for_byte) {
  const std::string expected = read_file_bytes(fixture_path());
  ASSERT_FALSE(expected.empty()) << "fixture not found: " << fixture_path();
  temp_dir dir;
  ASSERT_TRUE(wizard_profile().store(wide(dir.file("out.qel"))));
  EXPECT_EQ(read_file_bytes(dir.file("out.qel")), expected);
}

TEST(udb_profile, the_fixture_loads_into_the_wizards_values) {
  udb_profile loaded;
  loaded.load(wide(fixture_path()));
  const udb_profile original = wizard_profile();
  EXPECT_EQ(loaded.sections(), original.sections());
  // The names written alone come back also as list lines of their section.
  ASSERT_EQ(loaded.lists().size(), 1u);
  const auto& lines = loaded.lists().at(u"Selected Tables");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(narrow(lines[0]), "CUSTOMERS");
  EXPECT_EQ(narrow(lines[1]), "ORDERS");
  EXPECT_EQ(narrow(lines[2]), "Zahlungsvorgänge");
}

struct round_trip_case {
  const char* label;
  std::u16string section;
  std::u16string key;
  std::u16string value;
};

TEST(udb_profile, values_the_line_format_cannot_carry_survive_a_round_trip) {
  std::u16string long_query = u"SELECT ";
  for (int i = 0; i < 1500; ++i) long_query += u"column_" + tk_to_unicode(std::to_string(i)) + u", ";
  long_query += u"x FROM t";
  std::u16string long_wide;  // three bytes a unit in UTF-8, pairs four bytes: cuts fall between characters
  for (int i = 0; i < 3000; ++i) long_wide += i % 3 == 0 ? u"\U0001F600" : u"ä€";
  std::u16string blanks_at_cut = std::u16string(4090, u'a') + u"      tail";
  const round_trip_case cases[] = {
      {"a query typed on several lines with CR LF", u"Available Queries", u"Big orders",
       u"SELECT *\r\nFROM orders -- all of them\r\nWHERE total > 1000"},
      {"a query with line feeds alone", u"Selected Tables", u"Recent", u"SELECT *\nFROM orders\n"},
      {"empty lines and a line break at each end", u"Available Queries", u"q", u"\r\n\r\nSELECT 1\r\n"},
      {"a carriage return alone stays as it is", u"Available Queries", u"q", u"a\rb\r"},
      {"a query longer than one line may hold", u"Available Queries", u"wide", long_query},
      {"a long value of multi-byte characters", u"Available Queries", u"wide", long_wide},
      {"blanks at the end of a value", u"pgs settings", u"host", u"db.local   "},
      {"a value of blanks only", u"pgs settings", u"schema", u"   "},
      {"blanks at the start of a value", u"Available Queries", u"q", u"  SELECT 1"},
      {"blanks at the start of a line after a line break", u"Available Queries", u"q", u"SELECT 1\r\n  FROM dual"},
      {"blanks where a long line is cut", u"Available Queries", u"q", blanks_at_cut},
      {"a value with equals signs and brackets", u"Generic settings", u"logfile", u"[a=b]"},
      {"a value starting with a continuation mark", u"Available Queries", u"q", u"\u2028x\r\n\u2029y"},
      {"a key with blanks inside", u"Available Queries", u"my big query", u"SELECT 1"},
  };
  temp_dir dir;
  for (const round_trip_case& c : cases) {
    udb_profile stored;
    stored.set_value(c.section, c.key, c.value);
    stored.set_value(c.section, u"next", u"after");
    const std::string path = dir.file("round.qel");
    ASSERT_TRUE(stored.store(wide(path))) << c.label;
    const std::string bytes = read_file_bytes(path);
    for (std::size_t start = 0, end; start < bytes.size(); start = end + 2) {
      end = bytes.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << c.label;
      EXPECT_LE(end - start, 4095u) << c.label << ": a stored line is too long to load";
    }
    udb_profile loaded;
    loaded.load(wide(path));
    EXPECT_EQ(loaded.get_value(c.section, c.key), c.value) << c.label;
    EXPECT_EQ(narrow(loaded.get_value(c.section, u"next")), "after") << c.label;
    EXPECT_EQ(loaded.sections(), stored.sections()) << c.label;
  }
}

struct refused_case {
  const char* label;
  std::u16string section;
  std::u16string key;
  std::u16string value;
};

TEST(udb_profile, names_the_format_cannot_carry_are_refused_before_writing) {
  const refused_case cases[] = {
      {"a table name with an equals sign", u"Selected Tables", u"A=B", u""},
      {"a table name in brackets", u"Selected Tables", u"[T]", u""},
      {"a table name with a blank in front", u"Selected Tables", u" T", u""},
      {"a table name with a line break", u"Selected Tables", u"T\r\nX", u""},
      {"an empty table name", u"Selected Tables", u"", u""},
      {"a key with an equals sign", u"Available Queries", u"a=b", u"SELECT 1"},
      {"a key with a blank at its end", u"Generic settings", u"src ", u"X"},
      {"a key and value that read as a section header", u"Available Queries", u"[q", u"SELECT 1]"},
      {"a key starting with a continuation mark", u"Available Queries", u"\u2029q", u"SELECT 1"},
      {"a section name with a line break", u"Bad\nsection", u"k", u"v"},
  };
  temp_dir dir;
  const std::string path = dir.file("kept.qel");
  write_file_bytes(path, "[Generic settings]\r\nsrc=OLD\r\n");
  for (const refused_case& c : cases) {
    udb_profile profile;
    profile.set_value(c.section, c.key, c.value);
    try {
      profile.store(wide(path));
      ADD_FAILURE() << c.label << ": stored";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level(), 1) << c.label;
      EXPECT_NE(e.message().find("cannot be saved in a settings profile"), std::string::npos) << c.label;
    }
    EXPECT_EQ(read_file_bytes(path), "[Generic settings]\r\nsrc=OLD\r\n") << c.label << ": the old file changed";
  }
}

TEST(udb_profile, store_reports_a_file_it_cannot_write_and_leaves_nothing_behind) {
  temp_dir dir;
  udb_profile profile = wizard_profile();
  EXPECT_FALSE(profile.store(wide(dir.file("no/such/folder/p.qel"))));
  EXPECT_FALSE(profile.store(wide(dir.path()))) << "a folder is not a profile";
  EXPECT_FALSE(profile.store(u""));
  ::mkdir(dir.file("sub").c_str(), 0700);
  ASSERT_TRUE(profile.store(wide(dir.file("sub/p.qel"))));
  ASSERT_TRUE(profile.store(wide(dir.file("sub/p.qel"))));
  // Only the profile itself: once it is gone the folder is empty, so no temporary file stayed.
  ASSERT_EQ(::unlink(dir.file("sub/p.qel").c_str()), 0);
  EXPECT_EQ(::rmdir(dir.file("sub").c_str()), 0) << "a temporary file was left in the folder";
}

TEST(udb_profile, a_new_profile_is_private_and_an_existing_one_keeps_its_mode) {
  temp_dir dir;
  const udb_profile profile = wizard_profile();
  struct stat info {};
  ASSERT_TRUE(profile.store(wide(dir.file("new.qel"))));
  ASSERT_EQ(::stat(dir.file("new.qel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  write_file_bytes(dir.file("shared.qel"), "old");
  ::chmod(dir.file("shared.qel").c_str(), 0640);
  ASSERT_TRUE(profile.store(wide(dir.file("shared.qel"))));
  ASSERT_EQ(::stat(dir.file("shared.qel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file_bytes(dir.file("shared.qel")), read_file_bytes(dir.file("new.qel")));
}

TEST(udb_profile, storing_through_a_link_replaces_the_file_it_names) {
  temp_dir dir;
  write_file_bytes(dir.file("real.qel"), "old");
  ASSERT_EQ(::symlink(dir.file("real.qel").c_str(), dir.file("link.qel").c_str()), 0);
  ASSERT_TRUE(wizard_profile().store(wide(dir.file("link.qel"))));
  struct stat info {};
  ASSERT_EQ(::lstat(dir.file("link.qel").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(read_file_bytes(dir.file("real.qel")), read_file_bytes(fixture_path()));
}

}  // namespace
