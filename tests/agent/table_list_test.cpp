// The table-list file: one name per line, kept as written, empty lines skipped, CR LF tolerated, UTF-8
// with a byte-order mark or the ANSI code set, and a line limit that never cuts a name.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent_command_line.h"
#include "platform/codepage.h"
#include "support/process_heap.h"
#include "support/test_env.h"

namespace {

std::string write(const temp_dir& dir, const std::string& bytes) {
  const std::string path = dir.file("tables.txt");
  write_file_bytes(path, bytes);
  return path;
}

}  // namespace

TEST(table_list, files_give_their_names_in_file_order) {
  struct list_case {
    const char* name;
    std::string bytes;
    table_list_status status;
    std::vector<std::u16string> names;
    std::size_t long_line = 0;  // the line named when one is too long
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<list_case> cases = {
      {"empty lines between names", "A\n\nB\n\n\nC\n", table_list_status::ok, {u"A", u"B", u"C"}},
      {"CR LF line ends", "A\r\nB\r\n", table_list_status::ok, {u"A", u"B"}},
      {"no line end after the last name", "A\nB", table_list_status::ok, {u"A", u"B"}},
      {"CR at the very end", "A\r\nB\r", table_list_status::ok, {u"A", u"B"}},
      {"blanks around a name stay", "  A \t\n", table_list_status::ok, {u"  A \t"}},
      {"byte-order mark", bom + "EMP\r\nDépôt\r\n", table_list_status::ok, {u"EMP", u"D\u00e9p\u00f4t"}},
      {"byte-order mark on a line of its own", bom + "\r\nEMP\r\n", table_list_status::ok, {u"EMP"}},
      {"byte-order mark after empty lines", "\n\n" + bom + "EMP\n", table_list_status::ok, {u"EMP"}},
      {"a mark on a later line is taken off", "A\n" + bom + "B\n", table_list_status::ok, {u"A", u"B"}},
      {"lines of blanks are blank lines", "A\n   \n\t \r\n" + bom + " \nB\n", table_list_status::ok, {u"A", u"B"}},
      {"only lines of blanks", "  \n\t\r\n", table_list_status::ok, {}},
      {"a NUL byte inside a line", std::string("A\nB\0C\nD\n", 8), table_list_status::nul_byte, {}, 2},
      {"empty file", "", table_list_status::ok, {}},
      {"only empty lines", "\r\n\n\r\n", table_list_status::ok, {}},
      {"254 bytes", std::string(254, 'X') + "\n", table_list_status::ok, {std::u16string(254, u'X')}},
      {"254 bytes and CR LF", std::string(254, 'X') + "\r\n", table_list_status::ok, {std::u16string(254, u'X')}},
      {"254 bytes, last line", "A\n" + std::string(254, 'X'), table_list_status::ok, {u"A", std::u16string(254, u'X')}},
      {"255 bytes", "A\n" + std::string(255, 'X') + "\n", table_list_status::line_too_long, {}, 2},
      {"255 bytes without line end", std::string(255, 'X'), table_list_status::line_too_long, {}, 1},
      {"255 bytes and CR LF after empty lines", "A\r\n\r\n\r\nB\r\n" + std::string(255, 'X') + "\r\nC\r\n",
       table_list_status::line_too_long, {}, 5},
      {"a very long line", std::string(100000, 'X'), table_list_status::line_too_long, {}, 1},
      {"a very long line after names", "A\nB\n" + std::string(100000, 'X') + "\nC\n", table_list_status::line_too_long,
       {}, 3},
      {"the mark counts on the first line", bom + std::string(252, 'X'), table_list_status::line_too_long, {}, 1},
  };
  temp_dir dir;
  for (const list_case& c : cases) {
    std::vector<std::u16string> names{u"left over"};
    const std::string path = write(dir, c.bytes);
    std::size_t line = 0;
    EXPECT_EQ(read_table_list(path.c_str(), names, &line), c.status) << c.name;
    EXPECT_EQ(names, c.names) << c.name;
    EXPECT_EQ(line, c.long_line) << c.name;
  }
}

// A file without line ends is refused at its first line, holding no more than a line and a buffer: it used to
// be read whole first, so /dev/zero took all the memory there was, and a large file as much as its size.
TEST(table_list, a_file_without_line_ends_is_refused_at_its_first_line_with_bounded_memory) {
  if (!process_heap::start()) GTEST_SKIP() << "the heap is counted through a sanitizer's allocation hooks";
  temp_dir dir;
  const std::string sparse = dir.file("sparse.txt");
  write_file_bytes(sparse, "");
  ASSERT_EQ(::truncate(sparse.c_str(), 1LL << 30), 0);  // a gigabyte of NUL bytes that takes no disk
  for (const std::string& path : {std::string("/dev/zero"), sparse}) {
    const long long before = process_heap::current();
    process_heap::reset_peak();
    std::vector<std::u16string> names;
    std::size_t line = 0;
    EXPECT_EQ(read_table_list(path.c_str(), names, &line), table_list_status::line_too_long) << path;
    EXPECT_EQ(line, 1u) << path;
    EXPECT_LE(process_heap::peak() - before, 1LL << 20) << path << ": heap bytes taken by the read";
  }
  EXPECT_EQ(table_list_long_line_message(7),
            "Table names file has a line longer than 254 bytes (line 7).\nPlease give one table name per line.");
}

TEST(table_list, a_missing_file_is_missing_and_a_folder_is_a_folder) {
  temp_dir dir;
  std::vector<std::u16string> names;
  EXPECT_EQ(read_table_list(dir.file("none.txt").c_str(), names), table_list_status::missing);
  EXPECT_EQ(read_table_list(dir.path().c_str(), names), table_list_status::folder);
}

// In a Latin-1 code set the same names come from an ANSI file and from a UTF-8 file with the mark; a
// UTF-8 file without the mark is read as ANSI.
TEST(table_list, ansi_files_follow_the_code_set) {
  codepage_pin_ansi("ISO-8859-1");
  temp_dir dir;
  std::vector<std::u16string> ansi, utf8, unmarked;
  EXPECT_EQ(read_table_list(write(dir, "K\xF6ln\nSTRA\xDF" "E\n").c_str(), ansi), table_list_status::ok);
  EXPECT_EQ(read_table_list(write(dir, "\xEF\xBB\xBFK\xC3\xB6ln\nSTRA\xC3\x9F" "E\n").c_str(), utf8),
            table_list_status::ok);
  EXPECT_EQ(read_table_list(write(dir, "K\xC3\xB6ln\n").c_str(), unmarked), table_list_status::ok);
  codepage_pin_ansi("");
  EXPECT_EQ(ansi, std::vector<std::u16string>({u"K\u00f6ln", u"STRA\u00dfE"}));
  EXPECT_EQ(utf8, ansi);
  EXPECT_EQ(unmarked, std::vector<std::u16string>({u"K\u00c3\u00b6ln"}));
}
