// Tests of preparing the destination database: every mode against a destination that is absent, empty
// or holds tables, names that differ only in case, and names with quotes, on the private PostgreSQL server.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pqxx/nontransaction>
#include <pqxx/result>
#include <pqxx/transaction>

#include "converter/brevik_convertor.h"
#include "converter/fixtures/converter_setup.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "support/pg_server.h"
#include "support/text.h"
#include "toolkit/tk_exception.h"

namespace {

void create_database(const std::string& name, bool with_table) {
  auto conn = pg_admin_connect();
  {
    pqxx::nontransaction tx(*conn);
    tx.exec("CREATE DATABASE " + tx.quote_name(name));
  }
  if (!with_table) return;
  auto db = pg_admin_connect(name);
  pqxx::work tx(*db);
  tx.exec("CREATE TABLE keepme (a integer PRIMARY KEY)");
  tx.exec("INSERT INTO keepme VALUES (42)");
  tx.commit();
}

void drop_database(const std::string& name) {
  auto conn = pg_admin_connect();
  pqxx::nontransaction tx(*conn);
  tx.exec("DROP DATABASE IF EXISTS " + tx.quote_name(name) + " WITH (FORCE)");
}

// Drops the named databases at the end of a test, whatever it left.
struct database_cleanup {
  std::vector<std::string> names;
  ~database_cleanup() {
    for (const std::string& n : names) {
      try {
        drop_database(n);
      } catch (const std::exception&) {
      }
    }
  }
};

std::vector<progress_kind> kinds(const std::vector<progress_note>& notes) {
  std::vector<progress_kind> out;
  for (const progress_note& n : notes) out.push_back(n.kind);
  return out;
}

class pg_side : public ::testing::Test {
 protected:
  converter_setup setup_;
};

enum class existing { none, empty, with_tables };

struct destination_case {
  int mode;
  existing before;
};

class destination : public pg_side, public ::testing::WithParamInterface<destination_case> {};

TEST_P(destination, is_prepared_by_mode) {
  const destination_case& c = GetParam();
  const std::string name = pg_unique_name("kconv");
  database_cleanup cleanup{{name}};
  if (c.before != existing::none) create_database(name, c.before == existing::with_tables);
  const std::string label = "mode " + std::to_string(c.mode) + ", before " + std::to_string(static_cast<int>(c.before));

  brevik_convertor conv;
  use_pg_server(conv);
  conv.settings.case_sensitive = false;
  conv.set_destination_name(wide(name));
  conv.set_mode(conversion_mode_of(c.mode).value());
  conv.connect_pgs_server();
  conv.check_dest();

  const bool dropped = c.mode == 0 && c.before != existing::none;
  EXPECT_EQ(pg_database_exists(name), c.before != existing::none && !dropped) << label;

  std::unique_ptr<pgs_database> db = conv.get_dest_base();
  ASSERT_NE(db, nullptr) << label;
  EXPECT_TRUE(pg_database_exists(name)) << label;
  const bool created = c.before == existing::none || dropped;
  EXPECT_EQ(db->mode, created ? 2 : (c.mode == 0 ? 4 : 8)) << label;
  EXPECT_EQ(pg_has_table(name, "keepme"), c.before == existing::with_tables && c.mode != 0) << label;

  std::vector<progress_kind> expected;
  if (dropped) expected = {progress_kind::destination_dropping, progress_kind::destination_dropped};
  expected.push_back(created ? progress_kind::destination_creating : progress_kind::destination_opening);
  EXPECT_EQ(kinds(setup_.front.notes), expected) << label;
  for (const progress_note& n : setup_.front.notes) EXPECT_EQ(n.name, wide(name)) << label;
}

std::vector<destination_case> all_destination_cases() {
  std::vector<destination_case> out;
  for (int mode = 0; mode <= 4; ++mode)
    for (existing e : {existing::none, existing::empty, existing::with_tables}) out.push_back({mode, e});
  return out;
}

std::string destination_case_name(const ::testing::TestParamInfo<destination_case>& info) {
  static const char* const before[] = {"absent", "empty", "with_tables"};
  return "mode" + std::to_string(info.param.mode) + "_" + before[static_cast<int>(info.param.before)];
}

INSTANTIATE_TEST_SUITE_P(modes, destination, ::testing::ValuesIn(all_destination_cases()), destination_case_name);

TEST_F(pg_side, the_database_tested_is_the_one_dropped_and_created) {
  const std::string base = pg_unique_name("MixedCase");
  std::string lower = base;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  database_cleanup cleanup{{base, lower}};

  const struct {
    bool case_sens;
    const char* dropped;  // "exact" or "lower"
  } cases[] = {{false, "lower"}, {true, "exact"}};
  for (const auto& c : cases) {
    drop_database(base);
    drop_database(lower);
    create_database(base, true);
    create_database(lower, true);
    const std::string gone = std::string(c.dropped) == "lower" ? lower : base;
    const std::string kept = gone == lower ? base : lower;

    brevik_convertor conv;
    use_pg_server(conv);
    conv.settings.case_sensitive = c.case_sens;
    conv.set_destination_name(wide(base));
    conv.set_mode(conversion_mode::overwrite_database);
    conv.connect_pgs_server();
    setup_.front.notes.clear();
    conv.check_dest();
    EXPECT_FALSE(pg_database_exists(gone)) << "case_sens " << c.case_sens;
    EXPECT_TRUE(pg_database_exists(kept)) << "case_sens " << c.case_sens;
    EXPECT_TRUE(pg_has_table(kept, "keepme")) << "case_sens " << c.case_sens;

    std::unique_ptr<pgs_database> db = conv.get_dest_base();
    EXPECT_EQ(db->mode, 2) << "case_sens " << c.case_sens;
    EXPECT_TRUE(pg_database_exists(gone)) << "recreated, case_sens " << c.case_sens;
    EXPECT_FALSE(pg_has_table(gone, "keepme")) << "case_sens " << c.case_sens;
    // The front end names the database as the server has it, not as it was given.
    ASSERT_EQ(kinds(setup_.front.notes),
              (std::vector<progress_kind>{progress_kind::destination_dropping, progress_kind::destination_dropped,
                                          progress_kind::destination_creating}))
        << "case_sens " << c.case_sens;
    for (const progress_note& n : setup_.front.notes) EXPECT_EQ(n.name, wide(gone)) << "case_sens " << c.case_sens;
  }
}

// Mode 0 never drops one of the server's own databases, nor the one the session is connected to (the server
// refused that drop only after the front end had said it was under way; a template was then to be created):
// refused before anything is dropped or said, the name folded as the server has it.
TEST_F(pg_side, mode_0_refuses_the_servers_own_databases_and_the_sessions_own) {
  const std::string own = pg_unique_name("kconnected");
  database_cleanup cleanup{{own}};
  create_database(own, true);
  std::string own_capitals = own;
  for (char& ch : own_capitals) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct refused_case {
    const char* name;
    std::string dest;
    bool session_in_dest;  // else the session connects as a run does (to postgres)
    std::string effective;
    const char* reason;
  };
  const char* const servers = "it is one of the server's own databases (postgres, template0, template1)";
  const char* const sessions = "this run is connected to it, so it cannot be dropped";
  const std::vector<refused_case> cases = {
      {"postgres", "postgres", false, "postgres", servers},
      {"Template1, folded", "Template1", false, "template1", servers},
      {"template0", "template0", false, "template0", servers},
      {"the session's own, in capitals", own_capitals, true, own, sessions},
  };
  for (const refused_case& c : cases) {
    setup_.front.notes.clear();
    brevik_convertor conv;
    use_pg_server(conv);
    conv.settings.case_sensitive = false;
    conv.set_destination_name(wide(c.dest));
    conv.set_mode(conversion_mode::overwrite_database);
    if (c.session_in_dest) {
      const pg_server_address pg = pg_server();
      conv.pgs_session.connect(pg.host, pg.user, pg.password, own, pg.port);
    } else {
      conv.connect_pgs_server();
    }
    try {
      conv.check_dest();
      ADD_FAILURE() << c.name << ": mode 0 went ahead";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level(), 1) << c.name;
      EXPECT_EQ(e.message(), "Mode 0 (overwrite the entire database) is refused for the PostgreSQL database '" +
                                 c.effective + "': " + c.reason + (c.session_in_dest ? "" : ", which a conversion never drops") +
                                 ". Choose another destination database.")
          << c.name;
    }
    EXPECT_TRUE(setup_.front.notes.empty()) << c.name;
    EXPECT_TRUE(pg_database_exists(c.effective)) << c.name;
  }
  EXPECT_TRUE(pg_has_table(own, "keepme"));
}

TEST_F(pg_side, a_mixed_case_name_is_created_once_and_reopened_when_names_ignore_case) {
  const std::string base = pg_unique_name("NewDest");
  std::string lower = base;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  database_cleanup cleanup{{base, lower}};
  for (int run = 0; run < 2; ++run) {
    brevik_convertor conv;
    use_pg_server(conv);
    conv.settings.case_sensitive = false;
    conv.set_destination_name(wide(base));
    conv.set_mode(conversion_mode::overwrite_tables);
    conv.connect_pgs_server();
    conv.check_dest();
    std::unique_ptr<pgs_database> db = conv.get_dest_base();
    EXPECT_EQ(db->mode, run == 0 ? 2 : 8) << "run " << run;
  }
  EXPECT_TRUE(pg_database_exists(lower));
  EXPECT_FALSE(pg_database_exists(base));
}

TEST_F(pg_side, a_name_with_quotes_reaches_the_server_as_one_name) {
  const std::string name = pg_unique_name("o'brien \"x\"; DROP");
  database_cleanup cleanup{{name}};
  for (int mode : {1, 0}) {
    brevik_convertor conv;
    use_pg_server(conv);
    conv.settings.case_sensitive = true;
    conv.set_destination_name(wide(name));
    conv.set_mode(conversion_mode_of(mode).value());
    conv.connect_pgs_server();
    conv.check_dest();
    std::unique_ptr<pgs_database> db = conv.get_dest_base();
    EXPECT_TRUE(pg_database_exists(name)) << "mode " << mode;
    // The first pass creates it; the second drops it and creates it again.
    EXPECT_EQ(db->mode, 2) << "mode " << mode;
  }
  EXPECT_EQ(kinds(setup_.front.notes),
            (std::vector<progress_kind>{progress_kind::destination_creating, progress_kind::destination_dropping,
                                        progress_kind::destination_dropped, progress_kind::destination_creating}));
}

// The settings page's form of the operation: the question is asked only about an existing destination, its
// answer is the mode applied (mode 0 drops the database), and no answer stops with nothing changed.
TEST_F(pg_side, the_question_about_an_existing_destination_decides_its_mode) {
  const std::string name = pg_unique_name("asked");
  database_cleanup cleanup{{name}};
  drop_database(name);
  {
    brevik_convertor conv;
    use_pg_server(conv);
    conv.settings.case_sensitive = true;
    conv.set_destination_name(wide(name));
    conv.connect_pgs_server();
    int asked = 0;
    EXPECT_TRUE(conv.check_dest([&asked]() -> std::optional<conversion_mode> {
      ++asked;
      return std::nullopt;
    }));
    EXPECT_EQ(asked, 0) << "an absent destination asks nothing";
  }
  const struct {
    std::optional<conversion_mode> answer;
    bool goes_on;
    bool kept;
  } cases[] = {{std::nullopt, false, true},
               {conversion_mode::merge, true, true},
               {conversion_mode::overwrite_database, true, false}};
  for (const auto& c : cases) {
    drop_database(name);
    create_database(name, true);
    brevik_convertor conv;
    use_pg_server(conv);
    conv.settings.case_sensitive = true;
    conv.set_destination_name(wide(name));
    conv.set_mode(conversion_mode::overwrite_tables);
    conv.connect_pgs_server();
    const bool goes_on = conv.check_dest([&c] { return c.answer; });
    const std::string what = c.answer ? std::to_string(mode_number(*c.answer)) : std::string("none");
    EXPECT_EQ(goes_on, c.goes_on) << what;
    EXPECT_EQ(pg_database_exists(name), c.kept) << what;
    if (c.kept) {
      EXPECT_TRUE(pg_has_table(name, "keepme")) << what;
    }
    EXPECT_EQ(conv.settings.mode, c.answer.value_or(conversion_mode::overwrite_tables)) << what;
  }
}

}  // namespace
