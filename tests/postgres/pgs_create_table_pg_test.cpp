// CREATE TABLE, primary keys and indexes built from source descriptors, read back from the server's
// catalogue: every value kind with defaults and NOT NULL, key and index choice, names in both case modes.
#include <gtest/gtest.h>

#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_catalog.h"
#include "model/udb_indexes.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_indexes_initializer.h"
#include "postgres/pgs_schema_initializer.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

// What the destination database does with a table: columns, then keys, then (once the rows are in, of which
// there are none here) plain indexes.
t_names_map create_table(const std::u16string& table, const std::vector<t_ftd*>& columns, const udb_indexes& indexes) {
  // With an empty index list the initializer is the whole of the work, so a refused CREATE TABLE
  // has to surface from these two lines; the duplicate table test relies on that.
  pgs_schema_initializer schema(table, columns, indexes);
  schema.get_init_str();
  if (!indexes.empty()) {
    // The builder needs the renames because the index descriptors still name source columns. A
    // column NAME that was stored as NAME00000 has to be indexed under the stored name.
    pgs_indexes_initializer builder(table, schema.get_schema(), indexes, schema.get_renames());
    builder.build_indexes();
    // Unique indexes and keys fail inside build_indexes with an exception. Plain indexes come back
    // as deferred statements, and their failures are gathered into a value while the rest still
    // run.
    const pgs_keys_not_made not_made = pgs_indexes_initializer::build_after_rows(builder.deferred_statements());
    // Turning the gathered failures into an exception lets a test catch both kinds of index
    // failure in the same way.
    if (!not_made.empty()) throw pgs_exception(not_made.message);
  }
  return schema.get_renames();
}

// Owns the descriptors a test describes its source table with.
class source_table {
 public:
  // The argument order differs from the t_ftd constructor, which takes the size before the name.
  // The returned reference stays valid as more columns are added, because each descriptor is a
  // heap object of its own and growing the vector moves just the pointers.
  t_ftd& add(const std::u16string& name, VARTYPE kind, int size = 0, int reserved = 0, const ole_variant& def = {},
             bool not_null = false, bool auto_increment = false) {
    owned_.push_back(std::make_unique<t_ftd>(size, name, kind, not_null, auto_increment, def, reserved, u""));
    columns_.push_back(owned_.back().get());
    return *owned_.back();
  }
  // The pointers are borrowed: they are good for as long as this source_table lives, so it must
  // outlast the initializer that reads them.
  const std::vector<t_ftd*>& columns() const { return columns_; }

 private:
  std::vector<std::unique_ptr<t_ftd>> owned_;
  // Raw view of owned_ in the same order, kept because the initializer takes plain pointers. Add
  // to both vectors together or they drift apart.
  std::vector<t_ftd*> columns_;
};

// A primary key is passed on as unique even when the caller leaves unique false, so no descriptor
// here can be primary without being unique.
udb_index index(const std::u16string& name, std::vector<std::u16string> columns, bool unique = false,
                bool primary = false) {
  return udb_index(name, unique || primary, primary, columns);
}

class PgsCreateTable : public pg_session_test {};

// One source column together with what the catalogue and a stored row must show for it.
struct kind_case {
  const char16_t* name;
  VARTYPE kind;
  int size;
  // Meaning depends on the kind. For VT_DECIMAL it packs precision * 256 + scale, so 12 * 256 + 3
  // = 3075 becomes numeric(12,3), and 0 gives numeric without limits. For VT_DATE, 1 gives a
  // timestamp, 2 a date and 3 a time.
  int reserved;
  // Given as text, whatever the kind. One that does not fit its column, such as the DROP TABLE
  // text on the double precision column, must leave the column without a default.
  ole_variant def;
  bool not_null;
  // An auto-increment column is expected NOT NULL even with not_null false, and its source default
  // is dropped: c_auto has the default 9, yet the catalogue must show none.
  bool auto_increment;
  pg_column expected;                  // name, type, char max, precision, scale, nullable, has default
  // Empty means NULL, which is what a nullable column without a default holds after the insert.
  std::optional<std::string> value;    // the column's value in a row that gives only the required columns
};

TEST_F(PgsCreateTable, EveryKindWithDefaultsAndNotNull) {
  // 39 digits, far beyond the 17 or so a double can carry, so the value comes back intact only if
  // the default reaches the server as text and never passes through floating point.
  const std::string big = "123456789012345678901234567890.123456789";
  // Unsigned kinds go to the next type that holds their whole range: VT_UI2 to integer, VT_UI4 to
  // bigint, and VT_UI8 to numeric(20,0), since 18446744073709551615 has 20 digits. Strings become
  // varchar up to a limit; size 0 and size 40000 both give text, which takes no default.
  const kind_case cases[] = {
      {u"id", VT_I4, 0, 0, {}, false, false, {"id", "integer", {}, {}, {}, false, false}, "1"},
      {u"c_i2", VT_I2, 0, 0, u"7", false, false, {"c_i2", "smallint", {}, {}, {}, true, true}, "7"},
      {u"c_bool", VT_BOOL, 0, 0, u"1", false, false, {"c_bool", "smallint", {}, {}, {}, true, true}, "1"},
      {u"c_i1", VT_I1, 0, 0, {}, false, false, {"c_i1", "smallint", {}, {}, {}, true, false}, {}},
      {u"c_ui1", VT_UI1, 0, 0, {}, false, false, {"c_ui1", "smallint", {}, {}, {}, true, false}, {}},
      {u"c_ui2", VT_UI2, 0, 0, {}, false, false, {"c_ui2", "integer", {}, {}, {}, true, false}, {}},
      {u"c_int", VT_INT, 0, 0, u"-3", false, false, {"c_int", "integer", {}, {}, {}, true, true}, "-3"},
      {u"c_ui4", VT_UI4, 0, 0, {}, false, false, {"c_ui4", "bigint", {}, {}, {}, true, false}, {}},
      {u"c_i8", VT_I8, 0, 0, u"5", false, false, {"c_i8", "bigint", {}, {}, {}, true, false}, {}},
      {u"c_uint", VT_UINT, 0, 0, {}, false, false, {"c_uint", "bigint", {}, {}, {}, true, false}, {}},
      {u"c_ui8", VT_UI8, 0, 0, {}, false, false, {"c_ui8", "numeric", {}, 20, 0, true, false}, {}},
      {u"c_r4", VT_R4, 0, 0, u"1.5", false, false, {"c_r4", "real", {}, {}, {}, true, true}, "1.5"},
      {u"c_r8", VT_R8, 0, 0, u"-2.5e3", false, false, {"c_r8", "double precision", {}, {}, {}, true, true}, "-2500"},
      {u"c_cy", VT_CY, 0, 0, u"12.5", false, false, {"c_cy", "numeric", {}, 19, 4, true, true}, "12.5000"},
      {u"c_dec", VT_DECIMAL, 0, 12 * 256 + 3, u"12.345", false, false, {"c_dec", "numeric", {}, 12, 3, true, true},
       "12.345"},
      {u"c_num", VT_DECIMAL, 0, 0, tk_from_utf8(big), false, false, {"c_num", "numeric", {}, {}, {}, true, true}, big},
      {u"c_date", VT_DATE, 0, 2, u"2019-12-31", false, false, {"c_date", "date", {}, {}, {}, true, true},
       "2019-12-31"},
      {u"c_time", VT_DATE, 0, 3, u"10:20:30", false, false,
       {"c_time", "time without time zone", {}, {}, {}, true, true}, "10:20:30"},
      {u"c_ts", VT_DATE, 0, 1, u"2019-12-31 10:20:30.250", false, false,
       {"c_ts", "timestamp without time zone", {}, {}, {}, true, true}, "2019-12-31 10:20:30.25"},
      {u"c_vc", VT_BSTR, 40, 0, u"O'Brien \\ x", false, false, {"c_vc", "character varying", 40, {}, {}, true, true},
       "O'Brien \\ x"},
      // A text default longer than its column gets none, never a cut one.
      {u"c_cut", VT_BSTR, 3, 0, u"abcdef", false, false, {"c_cut", "character varying", 3, {}, {}, true, false}, {}},
      {u"c_text", VT_BSTR, 0, 0, u"ignored", false, false, {"c_text", "text", {}, {}, {}, true, false}, {}},
      {u"c_long", VT_BSTR, 40000, 0, u"ignored", false, false, {"c_long", "text", {}, {}, {}, true, false}, {}},
      {u"c_lpw", VT_LPWSTR, 10, 0, {}, false, false, {"c_lpw", "character varying", 10, {}, {}, true, false}, {}},
      {u"c_blob", VT_BLOB, 0, 0, {}, false, false, {"c_blob", "bytea", {}, {}, {}, true, false}, {}},
      {u"c_inj", VT_R8, 0, 0, u"1); DROP TABLE victim; --", false, false,
       {"c_inj", "double precision", {}, {}, {}, true, false}, {}},
      {u"c_auto", VT_I4, 0, 0, u"9", false, true, {"c_auto", "integer", {}, {}, {}, false, false}, "2"},
      {u"c_nn", VT_I4, 0, 0, {}, true, false, {"c_nn", "integer", {}, {}, {}, false, false}, "3"},
  };
  source_table source;
  // The columns are added in the order of the cases, and the checks below pair column i with case
  // i by that order.
  for (const kind_case& c : cases) source.add(c.name, c.kind, c.size, c.reserved, c.def, c.not_null, c.auto_increment);
  udb_indexes keys;
  // The key is what makes id NOT NULL: its descriptor says not_null false, yet the catalogue must
  // report it as not nullable.
  keys.push_back(index(u"PK_KINDS", {u"id"}, true, true));
  auto admin_conn = admin();
  {
    pqxx::work tx(*admin_conn);
    // The target of the statement hidden in the default of c_inj. It has to be committed before
    // the table is created, or its survival would prove nothing.
    tx.exec("CREATE TABLE victim (x int)");
    tx.commit();
  }
  create_table(u"kinds", source.columns(), keys);

  const std::vector<pg_column> columns = pg_columns(*admin_conn, "kinds");
  // Stops the test on a mismatch, because the loop below indexes cases with positions taken from
  // columns.
  ASSERT_EQ(columns.size(), std::size(cases));
  {
    pqxx::work tx(*admin_conn);
    // Gives a value to the three NOT NULL columns, none of which has a default. The rest fall back
    // to their default or to NULL, so an unexpected NOT NULL elsewhere would make this insert
    // fail.
    tx.exec("INSERT INTO kinds (id, c_auto, c_nn) VALUES (1, 2, 3)");
    tx.commit();
  }
  EXPECT_TRUE(pg_table_exists(*admin_conn, "victim")) << "a default ran as a statement";
  pqxx::read_transaction tx(*admin_conn);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const kind_case& c = cases[i];
    const pg_column& got = columns[i];
    const pg_column& want = c.expected;
    EXPECT_EQ(got.name, want.name) << narrow(c.name);
    EXPECT_EQ(got.data_type, want.data_type) << narrow(c.name);
    EXPECT_EQ(got.char_max, want.char_max) << narrow(c.name);
    EXPECT_EQ(got.precision, want.precision) << narrow(c.name);
    EXPECT_EQ(got.scale, want.scale) << narrow(c.name);
    EXPECT_EQ(got.nullable, want.nullable) << narrow(c.name);
    EXPECT_EQ(got.has_default, want.has_default) << narrow(c.name);
    // The cast to text has the server format the value, so type details show: 12.5 in
    // numeric(19,4) reads 12.5000, and the fraction .250 of a timestamp reads .25. The name is
    // quoted from the catalogue's own spelling.
    const pqxx::field value = tx.exec1("SELECT " + tx.quote_name(got.name) + "::text FROM kinds")[0];
    // A NULL field must not be read through c_str(), which would make it look like an empty
    // string.
    const std::optional<std::string> text =
        value.is_null() ? std::nullopt : std::optional<std::string>(value.c_str());
    EXPECT_EQ(text, c.value) << narrow(c.name);
  }
}

// Compares the text from build_statement alone, down to the order of DEFAULT before NOT NULL and
// the two spaces after VARCHAR(40). The unbounded string column loses its default here too.
TEST_F(PgsCreateTable, StatementText) {
  source_table source;
  source.add(u"a", VT_I4, 0, 0, u"5", true);
  source.add(u"b", VT_BSTR, 40, 0, u"x");
  source.add(u"c", VT_BSTR, 0, 0, u"x");
  pgs_schema_initializer schema(u"t", source.columns(), udb_indexes());
  EXPECT_EQ(schema.build_statement(), u"CREATE TABLE t (a INTEGER DEFAULT 5 NOT NULL, b VARCHAR(40)  DEFAULT 'x', c TEXT)");
  settings().case_sensitive = true;
  // Built after the setting changes, so the same descriptors now give quoted names. The table name
  // is split at the dot and each part quoted on its own; quoting it whole would name a single
  // table called public.T.
  pgs_schema_initializer quoted(u"public.T", source.columns(), udb_indexes());
  EXPECT_EQ(quoted.build_statement(),
            u"CREATE TABLE \"public\".\"T\" (\"a\" INTEGER DEFAULT 5 NOT NULL, \"b\" VARCHAR(40)  DEFAULT 'x', \"c\" TEXT)");
}

// Ten indexes go in and four come out. One is dropped when an index already accepted starts with
// its columns, or when it uses a column that cannot be indexed or does not exist.
TEST_F(PgsCreateTable, CompositePrimaryKeyAndTheIndexesWorthCreating) {
  source_table source;
  source.add(u"a", VT_I4);
  source.add(u"b", VT_I4);
  source.add(u"c", VT_BSTR, 20);
  source.add(u"d", VT_BSTR, 0);
  source.add(u"e", VT_BLOB, 0);
  udb_indexes indexes;
  indexes.push_back(index(u"PK_T", {u"a", u"b"}, true, true));
  indexes.push_back(index(u"UX_T", {u"a", u"b"}, true));    // same columns as the key: left out
  indexes.push_back(index(u"IX_A", {u"a"}));                // leading column of the key: left out
  indexes.push_back(index(u"IX_C", {u"c"}));
  indexes.push_back(index(u"IX_D", {u"d"}));                // unbounded text: left out
  // Kept although the key covers the same two columns: the order differs, so neither is a leading
  // part of the other.
  indexes.push_back(index(u"IX_BA", {u"b", u"a"}, true));
  indexes.push_back(index(u"IX_CE", {u"c", u"e"}));         // unbounded binary: left out
  indexes.push_back(index(u"IX_B", {u"b"}));                // leading column of IX_BA: left out
  indexes.push_back(index(u"IX_X", {u"SYS_NC00006$"}));     // an expression, no column: left out
  // Kept although IX_C also starts with c, because being longer than an accepted index is no
  // reason to drop one.
  indexes.push_back(index(u"IX_CB", {u"c", u"b"}));
  create_table(u"keyed", source.columns(), indexes);

  auto conn = admin();
  // Each entry reads unique, primary, columns in index order. The names are lower case because the
  // server folds the unquoted ones.
  const std::map<std::string, pg_index_info> expected = {
      {"pk_t", {true, true, {"a", "b"}}},
      {"ix_c", {false, false, {"c"}}},
      {"ix_ba", {true, false, {"b", "a"}}},
      {"ix_cb", {false, false, {"c", "b"}}},
  };
  EXPECT_EQ(pg_indexes(*conn, "keyed"), expected);
  const std::vector<pg_column> columns = pg_columns(*conn, "keyed");
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_FALSE(columns[0].nullable) << "a is part of the primary key";
  EXPECT_FALSE(columns[1].nullable) << "b is part of the primary key";
  EXPECT_TRUE(columns[2].nullable);
}

// The leading-column test looks back at accepted indexes and not ahead. With (a) listed before (a,
// b) both are made; in the reverse order the short one would be left out, as IX_B is after IX_BA
// in the test above.
TEST_F(PgsCreateTable, ShorterIndexFirstKeepsBoth) {
  source_table source;
  source.add(u"a", VT_I4);
  source.add(u"b", VT_I4);
  udb_indexes indexes;
  indexes.push_back(index(u"IX_SHORT", {u"a"}));
  indexes.push_back(index(u"IX_LONG", {u"a", u"b"}));
  create_table(u"prefixes", source.columns(), indexes);
  auto conn = admin();
  const std::map<std::string, pg_index_info> expected = {
      {"ix_short", {false, false, {"a"}}},
      {"ix_long", {false, false, {"a", "b"}}},
  };
  EXPECT_EQ(pg_indexes(*conn, "prefixes"), expected);
}

// A longer index can replace a plain one for searching, but not a unique one. Uniqueness of (a, b)
// still admits (1, 1) and (1, 2), which uniqueness of (a) forbids, so a unique index gives way
// only to an equal rule.
TEST_F(PgsCreateTable, KeysStayWhenAnEarlierIndexStartsWithTheirColumns) {
  source_table source;
  source.add(u"a", VT_I4);
  source.add(u"b", VT_I4);
  udb_indexes indexes;
  indexes.push_back(index(u"IX_AB", {u"a", u"b"}));
  indexes.push_back(index(u"UX_A", {u"a"}, true));          // a rule the longer index does not enforce
  indexes.push_back(index(u"IX_BA", {u"b", u"a"}, true));
  indexes.push_back(index(u"PK_B", {u"b"}, true, true));     // the key, listed after an index on (b, a)
  indexes.push_back(index(u"UX_AB", {u"a", u"b"}, true));   // same columns as a plain index: still a rule
  indexes.push_back(index(u"UX_BA", {u"b", u"a"}, true));   // same rule as IX_BA: left out
  create_table(u"rules", source.columns(), indexes);
  auto conn = admin();
  const std::map<std::string, pg_index_info> expected = {
      {"ix_ab", {false, false, {"a", "b"}}}, {"ux_a", {true, false, {"a"}}},
      {"ix_ba", {true, false, {"b", "a"}}},  {"pk_b", {true, true, {"b"}}},
      {"ux_ab", {true, false, {"a", "b"}}},
  };
  EXPECT_EQ(pg_indexes(*conn, "rules"), expected);
  pqxx::work tx(*conn);
  tx.exec("INSERT INTO rules VALUES (1, 1)");
  // The second row differs in b, so the key on b and the unique pairs accept it; UX_A on its own
  // has to reject it. Nothing is committed, so the table stays empty.
  EXPECT_THROW(tx.exec("INSERT INTO rules VALUES (1, 2)"), pqxx::unique_violation);
}

// PostgreSQL keeps index names unique within a schema, not within a table, so the same source name
// on three tables would clash. The names already given out are remembered between the separate
// create_table calls.
TEST_F(PgsCreateTable, IndexNamesStayUniqueAcrossTheRun) {
  source_table source;
  source.add(u"a", VT_I4);
  udb_indexes indexes;
  indexes.push_back(index(u"IX_1", {u"a"}));
  create_table(u"first", source.columns(), indexes);
  create_table(u"second", source.columns(), indexes);
  create_table(u"third", source.columns(), indexes);
  auto conn = admin();
  EXPECT_EQ(pg_indexes(*conn, "first").count("ix_1"), 1u);
  // Read this as IX_1 followed by a five-digit counter, 00000, and not as the number 100000. The
  // third table gets 00001.
  EXPECT_EQ(pg_indexes(*conn, "second").count("ix_100000"), 1u);
  EXPECT_EQ(pg_indexes(*conn, "third").count("ix_100001"), 1u);
}

// One case mode with the names it must produce. The source columns are the same for both modes;
// only the setting and the table name change.
struct names_case {
  const char* what;
  bool case_sens;
  std::u16string table;
  std::string stored_table;
  std::vector<std::string> columns;  // as the catalogue holds them, in order
  // Stored name of the source column select, which the primary key is built on.
  std::string key_column;
  // Stored name of the source column NAME, which the plain index is built on.
  std::string index_column;
};

TEST_F(PgsCreateTable, NamesAreMadeSafeAndFoundAgainInBothCaseModes) {
  const std::u16string cjk30(30, u'\u6F22');
  // PostgreSQL limits an identifier to 63 bytes, and this character takes 3 in UTF-8. Nineteen of
  // them and the suffix 00000 make 57 + 5 = 62 bytes; twenty would make 65, and the server would
  // cut the name itself.
  const std::string cjk19 = tk_to_utf8(std::u16string(19, u'\u6F22'));
  // 34 characters, expected back as the first 29 and without a suffix. It would fit in 63 bytes,
  // so this shows a limit in characters that applies beside the one in bytes.
  const std::u16string long_ascii = u"customer_shipping_address_line_one";
  // Name and NAME collide in both modes, so the second gets 00000 even where quoting could tell
  // them apart. Reserved words such as select and limit get the suffix only when names go
  // unquoted. A leading digit gains an A, and spaces and quotes turn into underscores.
  const names_case cases[] = {
      {"not case-sensitive", false, u"orders", "orders",
       {"name", "name00000", "select00000", "a2014_sales", "order_details", "müller", "say_hi_", cjk19 + "00000",
        "customer_shipping_address_lin", "limit00000"},
       "select00000", "name00000"},
      {"case-sensitive", true, u"Ord\"ers", "Ord\"ers",
       {"Name", "NAME00000", "select", "A2014_sales", "Order_Details", "Müller", "say_hi_", cjk19 + "00000",
        "customer_shipping_address_lin", "limit"},
       "select", "NAME00000"},
  };
  for (const names_case& c : cases) {
    // Set before the table is built, since the names and their quoting depend on it.
    settings().case_sensitive = c.case_sens;
    source_table source;
    for (const std::u16string& name : {std::u16string(u"Name"), std::u16string(u"NAME"), std::u16string(u"select"),
                                       std::u16string(u"2014_sales"), std::u16string(u"Order Details"),
                                       std::u16string(u"Müller"), std::u16string(u"say\"hi\""), cjk30, long_ascii,
                                       std::u16string(u"limit")}) {
      source.add(name, VT_I4);
    }
    udb_indexes indexes;
    // The first three letters of the table, ord or Ord, keep the index names of the two cases
    // apart, as both tables live in the same database.
    indexes.push_back(index(u"PK_" + c.table.substr(0, 3), {u"select"}, true, true));
    indexes.push_back(index(u"IX_NAME_" + c.table.substr(0, 3), {u"NAME"}));
    const t_names_map renames = create_table(c.table, source.columns(), indexes);

    auto conn = admin();
    ASSERT_TRUE(pg_table_exists(*conn, c.stored_table)) << c.what;
    std::vector<std::string> names;
    for (const pg_column& column : pg_columns(*conn, c.stored_table)) names.push_back(column.name);
    EXPECT_EQ(names, c.columns) << c.what;
    std::vector<std::string> key_columns, index_columns;
    // One key and one plain index are expected, so each list is assigned once and index names need
    // no checking here.
    for (const auto& [name, info] : pg_indexes(*conn, c.stored_table)) {
      (info.primary ? key_columns : index_columns) = info.columns;
    }
    EXPECT_EQ(key_columns, std::vector<std::string>{c.key_column}) << c.what;
    EXPECT_EQ(index_columns, std::vector<std::string>{c.index_column}) << c.what;
    // The map keeps the letter case of the source even when the server folds it: NAME maps to
    // NAME00000 although the catalogue then holds name00000.
    EXPECT_EQ(renames.get_mapped_name(u"NAME", true), u"NAME00000") << c.what;
    EXPECT_EQ(renames.get_mapped_name(u"2014_sales", true), u"A2014_sales") << c.what;
    EXPECT_EQ(renames.get_mapped_name(u"Name", true), u"Name") << c.what << ": the first keeps its name";
  }
}

// Taking the words from the server itself keeps the test in step with whichever server it runs
// against. Counts are compared rather than names, because reserved words are stored under a
// changed name.
TEST_F(PgsCreateTable, EveryServerKeywordBecomesAUsableColumnName) {
  auto conn = admin();
  std::vector<std::u16string> keywords;
  {
    pqxx::read_transaction tx(*conn);
    for (const auto& row : tx.exec("SELECT word FROM pg_get_keywords() ORDER BY word")) {
      keywords.push_back(tk_from_utf8(row[0].c_str()));
    }
  }
  ASSERT_FALSE(keywords.empty());
  source_table source;
  for (const std::u16string& word : keywords) source.add(word, VT_I4);
  udb_indexes indexes;
  // Reserved words serve as index columns too, so the renames have to reach the index statements
  // as well as the table.
  indexes.push_back(index(u"pk_keywords", {u"select", u"limit"}, true, true));
  indexes.push_back(index(u"ix_keywords", {u"offset", u"user"}));
  create_table(u"keywords", source.columns(), indexes);
  EXPECT_EQ(pg_columns(*conn, "keywords").size(), keywords.size());
  EXPECT_EQ(pg_indexes(*conn, "keywords").size(), 2u);
}

TEST_F(PgsCreateTable, FailuresSayTheServersReasonAndThenTheStatement) {
  auto conn = admin();
  {
    // Committed index names that the run did not hand out itself. The builder therefore does not
    // rename around them, and the clash reaches the server.
    pqxx::work tx(*conn);
    tx.exec("CREATE TABLE dup (x int)");
    tx.exec("CREATE TABLE other (x int)");
    tx.exec("CREATE INDEX ix_shared ON other (x)");
    tx.exec("CREATE TABLE another (x int)");
    tx.exec("CREATE INDEX ix_taken ON another (x)");
    tx.commit();
  }
  source_table source;
  source.add(u"a", VT_I4);
  source.add(u"b", VT_I4);
  source.add(u"c", VT_I4);
  // A plain EXPECT_THROW could not look at the message. ADD_FAILURE covers the path where nothing
  // is thrown, which would otherwise pass unnoticed.
  try {
    create_table(u"dup", source.columns(), udb_indexes());
    ADD_FAILURE() << "an existing table was created again";
  } catch (const pgs_exception& e) {
    EXPECT_EQ(e.message(), "Cannot create table: relation \"dup\" already exists. Statement: CREATE TABLE dup "
                           "(a INTEGER, b INTEGER, c INTEGER)");
  }

  // Keys come before the rows and stop at the first failure; plain indexes come after them and each is tried.
  // Each case clashes with an index of a table of its own.
  const struct {
    const char* table;
    // Selects the path under test: unique indexes are made by build_indexes, plain ones by
    // build_after_rows.
    bool unique;
    std::u16string first, taken, later;
    std::string message;  // the reason first, then the statement
    std::map<std::string, pg_index_info> created;
  } cases[] = {
      {"fresh", true, u"IX_FIRST", u"IX_SHARED", u"IX_LATER",
       "Cannot create index: relation \"ix_shared\" already exists. Statement: CREATE UNIQUE INDEX IX_SHARED ON "
       "fresh (b)",
       {{"ix_first", {true, false, {"a"}}}}},
      {"later", false, u"IX_ONE", u"IX_TAKEN", u"IX_TWO",
       "Cannot create index: relation \"ix_taken\" already exists. Statement: CREATE INDEX IX_TAKEN ON later (b)",
       {{"ix_one", {false, false, {"a"}}}, {"ix_two", {false, false, {"c"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    udb_indexes indexes;
    indexes.push_back(index(c.first, {u"a"}, c.unique));
    indexes.push_back(index(c.taken, {u"b"}, c.unique));
    indexes.push_back(index(c.later, {u"c"}, c.unique));
    try {
      create_table(wide(c.table), source.columns(), indexes);
      ADD_FAILURE() << "an index name in use was created again";
    } catch (const pgs_exception& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    // A failed index does not undo the table, which was created before it.
    EXPECT_TRUE(pg_table_exists(*conn, c.table));
    EXPECT_EQ(pg_indexes(*conn, c.table), c.created)
        << (c.unique ? "the key before the failure stays, none after it is made" : "every other index is made");
  }
  const std::map<std::string, pg_index_info> others = {{"ix_shared", {false, false, {"x"}}}};
  EXPECT_EQ(pg_indexes(*conn, "other"), others) << "another table's index was touched";
}

// The statement (a wide text) and the server's reason (UTF-8) join in one encoding whatever the locale.
TEST_F(PgsCreateTable, AFailureNamesANonAsciiTableInUtf8UnderALegacyCodeSet) {
  // Connected before the code set changes, so the setup does not depend on it.
  auto conn = admin();
  {
    pqxx::work tx(*conn);
    // The bytes C3 AB are the UTF-8 form of U+00EB, the letter used in the table name below. In
    // ISO-8859-1 it would be the single byte EB.
    tx.exec("CREATE TABLE \"zo\xC3\xAB\" (x int)");
    tx.commit();
  }
  source_table source;
  source.add(u"a", VT_I4);
  // From here a conversion that followed the locale would put the byte EB into the statement half
  // of the message, while the server's half holds C3 AB. The expected text has C3 AB in both.
  scoped_ansi_codeset latin1("ISO-8859-1");
  try {
    create_table(u"zo\u00EB", source.columns(), udb_indexes());
    ADD_FAILURE() << "an existing table was created again";
  } catch (const pgs_exception& e) {
    EXPECT_EQ(e.message(), "Cannot create table: relation \"zo\xC3\xAB\" already exists. Statement: CREATE TABLE "
                           "zo\xC3\xAB (a INTEGER)");
  }
}

TEST_F(PgsCreateTable, UnsafeNamesCannotChangeTheStatement) {
  auto conn = admin();
  {
    pqxx::work tx(*conn);
    tx.exec("CREATE TABLE victim (x int)");
    tx.commit();
  }
  // Without case sensitivity the name is folded to lower case and still has to be quoted, as it is
  // no plain identifier. In the other mode the quote inside the name must be doubled, and the
  // catalogue then shows it once.
  struct {
    bool case_sens;
    std::u16string table;
    std::string stored;
  } cases[] = {
      {false, u"x; DROP TABLE victim; --", "x; drop table victim; --"},
      {true, u"y\"; DROP TABLE victim; --", "y\"; DROP TABLE victim; --"},
  };
  for (const auto& c : cases) {
    settings().case_sensitive = c.case_sens;
    source_table source;
    source.add(u"a int); DROP TABLE victim; --", VT_I4);
    udb_indexes indexes;
    // The index names its column by the raw source text, so it can be built only if that text is
    // mapped to the stored column name.
    indexes.push_back(index(u"ix\"); DROP TABLE victim; --", {u"a int); DROP TABLE victim; --"}));
    create_table(c.table, source.columns(), indexes);
    EXPECT_TRUE(pg_table_exists(*conn, c.stored)) << c.stored;
    EXPECT_EQ(pg_columns(*conn, c.stored).size(), 1u) << c.stored;
    EXPECT_EQ(pg_indexes(*conn, c.stored).size(), 1u) << c.stored;
    // Checked in each round, so a dropped victim points to the name that did it.
    EXPECT_TRUE(pg_table_exists(*conn, "victim")) << c.stored;
  }
}

// The valid column comes first to show that no partial table is left behind. The error is the
// internal assertion, not pgs_exception, because the kind has no column type and the failure is
// not the server's.
TEST_F(PgsCreateTable, KindWithoutTypeCreatesNothing) {
  source_table source;
  source.add(u"a", VT_I4);
  source.add(u"v", VT_EMPTY);
  EXPECT_THROW(create_table(u"untyped", source.columns(), udb_indexes()), tk_mail_assertion);
  auto conn = admin();
  EXPECT_FALSE(pg_table_exists(*conn, "untyped"));
}

}  // namespace
