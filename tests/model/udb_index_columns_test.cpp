// The columns a source index takes at a destination: renamed columns followed, and an index over an expression or
// over a column the destination cannot index left out whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/udb_index_columns.h"
#include "toolkit/tk_strings.h"

namespace {

t_ftd column(const std::u16string& name, VARTYPE vartype, int size) {
  return t_ftd(size, name, vartype, false, false, ole_variant(), 0, u"");
}

bool any_column(const t_ftd&) { return true; }

std::string joined(const std::optional<std::vector<std::u16string>>& columns) {
  if (!columns) return "left out";
  std::string out;
  for (const std::u16string& c : *columns) out += (out.empty() ? "" : ",") + tk_to_utf8(c);
  return out;
}

TEST(udb_index_columns, each_column_under_the_tables_name_or_the_index_left_out_whole) {
  t_ftd id = column(u"ID", VT_I4, 0), renamed = column(u"USER_", VT_BSTR, 30), notes = column(u"NOTES", VT_BSTR, 0);
  udb_schema schema;
  schema.assign({&id, &renamed, &notes});
  t_names_map renames;
  renames.add(u"USER", u"USER_");
  const struct {
    const char* label;
    std::vector<std::u16string> source;
    const char* expected;
  } cases[] = {
      {"plain columns, in the index's order", {u"USER", u"ID"}, "USER_,ID"},
      {"a column the table renamed", {u"USER"}, "USER_"},
      {"an expression's hidden column", {u"ID", u"SYS_NC00003$"}, "left out"},
      {"no columns at all", {}, ""},
  };
  for (const auto& c : cases) {
    const udb_index source(u"IX", false, false, c.source);
    EXPECT_EQ(joined(udb_index_columns(source, schema, renames, any_column)), c.expected) << c.label;
  }
}

// The destination's rule of what it can index is asked of the table's column, under its new name.
TEST(udb_index_columns, a_column_the_destination_cannot_index_leaves_the_index_out) {
  t_ftd id = column(u"ID", VT_I4, 0), text = column(u"TEXT_", VT_BSTR, 0), code = column(u"CODE", VT_BSTR, 100);
  udb_schema schema;
  schema.assign({&id, &text, &code});
  t_names_map renames;
  renames.add(u"TEXT", u"TEXT_");
  const auto bounded_text = [](const t_ftd& c) { return c.vartype != VT_BSTR || c.size != 0; };
  const struct {
    std::vector<std::u16string> source;
    const char* expected;
  } cases[] = {
      {{u"ID", u"CODE"}, "ID,CODE"},
      {{u"ID", u"TEXT"}, "left out"},
      {{u"CODE", u"ID"}, "CODE,ID"},
  };
  for (const auto& c : cases) {
    const udb_index source(u"IX", false, false, c.source);
    EXPECT_EQ(joined(udb_index_columns(source, schema, renames, bounded_text)), c.expected);
  }
}

}  // namespace
