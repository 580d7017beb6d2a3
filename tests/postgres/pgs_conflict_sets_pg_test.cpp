// Merge and synchronize by sets against each row written alone by the mode's rule, on twin tables of the real
// server: the same rows land and the same rows are refused, with the same record numbers, whatever the table's keys
// and whatever the batch holds; a clean batch goes as one set, and a table a set cannot honour keeps the
// row-by-row way. Merge's rule: a row whose key a row from before the batch holds is passed over, whatever its
// values; every other row is inserted and its refusal reported (a key the batch repeats among them). Synchronize's
// rule: a row whose key is there updates that row, unless the row is one the batch wrote itself (a key the batch
// repeats is refused, the first row stays).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_catalog.h"
#include "fixtures/source_rows.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "toolkit/tk_strings.h"

namespace {

// One incoming row: id, u, q; a missing value is NULL.
struct row {
  std::optional<int> id;
  std::optional<std::u16string> u;
  std::optional<int> q;
};

udb_record record_of(const row& r) {
  return make_record({{u"id", r.id ? ole_variant(*r.id) : ole_variant::null_value()},
                      {u"u", r.u ? ole_variant(*r.u) : ole_variant::null_value()},
                      {u"q", r.q ? ole_variant(*r.q) : ole_variant::null_value()}});
}

struct table_case {
  const char* label;
  const char* definition;  // columns and constraints of "%" (id int, u varchar(10), q int)
  const char* extra;       // statements after the table, "%" for its name
  bool by_sets;            // whether the set path takes the table
  bool primary_key;        // synchronize updates by it; without it, synchronize goes row by row
  bool keyed;              // id is the key merge passes rows over by (the primary key, else a unique index)
};

// Every table holds rows 1 'a' 1, 2 'b' 2, 3 NULL 3 before the batch.
const table_case k_tables[] = {
    {"primary key", "id int PRIMARY KEY, u varchar(10), q int CHECK (q >= 0)", "", true, true, true},
    {"unique index as the key, no primary key", "id int, u varchar(10), q int CHECK (q >= 0)",
     "CREATE UNIQUE INDEX %_id ON % (id)", true, false, true},
    {"primary key and a unique column", "id int PRIMARY KEY, u varchar(10) UNIQUE, q int CHECK (q >= 0)", "", true, true,
     true},
    {"primary key and a unique index on two columns", "id int PRIMARY KEY, u varchar(10), q int CHECK (q >= 0)",
     "CREATE UNIQUE INDEX %_uq ON % (u, q)", true, true, true},
    {"no key", "id int, u varchar(10), q int CHECK (q >= 0)", "", false, false, false},
    {"an exclusion constraint (its refusals are no unique violations)",
     "id int PRIMARY KEY, u varchar(10), q int CHECK (q >= 0), EXCLUDE USING btree (q WITH =)", "", false, true, true},
    {"a deferrable key", "id int PRIMARY KEY DEFERRABLE, u varchar(10), q int CHECK (q >= 0)", "", false, true, true},
    {"a primary key with an INCLUDE column", "id int, u varchar(10), q int CHECK (q >= 0), PRIMARY KEY (id) INCLUDE (u)",
     "", true, true, true},
    {"a partial unique index alone (no key)", "id int, u varchar(10), q int CHECK (q >= 0)",
     "CREATE UNIQUE INDEX %_id ON % (id) WHERE q < 100", false, false, false},
};

struct batch_case {
  const char* label;
  std::vector<row> rows;
  // Nothing but rows whose key is there (and, in synchronize, that update cleanly): one set.
  bool clean_merge;
  bool clean_synchronize;
};

const batch_case k_batches[] = {
    {"clean: new rows and rows already there",
     {{4, u"d", 4}, {1, u"a2", 10}, {5, u"e", 5}, {2, u"b", 20}, {6, u"f", 6}},
     true,
     true},
    {"a CHECK refusal", {{4, u"d", 4}, {5, u"e", -5}, {1, u"a2", 10}, {6, u"f", 6}}, false, false},
    {"a key there with values a CHECK refuses", {{1, u"a2", -1}, {4, u"d", 4}, {2, std::nullopt, -2}, {5, u"e", 5}}, true,
     false},
    {"a key there with a value too long for its column", {{2, u"far-too-long", 2}, {4, u"d", 4}}, false, false},
    {"one key twice", {{4, u"d", 4}, {7, u"g", 7}, {5, u"e", 5}, {7, u"g2", 8}, {1, u"a2", 11}}, false, false},
    {"NULL in a unique column", {{4, std::nullopt, 4}, {5, std::nullopt, 5}, {6, u"a", 6}, {3, std::nullopt, 30}},
     false, false},
    {"a value of another existing row", {{8, u"b", 2}, {9, u"h", 1}, {2, u"b", 2}}, false, false},
    {"a NULL key", {{std::nullopt, u"x", 1}, {8, u"h", 8}}, false, false},
};

enum class mode { merge, synchronize };

class PgsConflictSets : public pg_session_test {
 protected:
  void SetUp() override {
    pg_session_test::SetUp();
    settings().case_sensitive = false;
    db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
    admin_ = admin();
  }
  void TearDown() override {
    admin_.reset();
    db_.reset();
    pg_session_test::TearDown();
  }

  static std::string with_name(std::string text, const std::string& name) {
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + name.size())) {
      text.replace(at, 1, name);
    }
    return text;
  }

  // Makes the table with its three rows; returns the transaction id that wrote them.
  std::string make_table(const table_case& table, const std::string& name) {
    exec("CREATE TABLE " + name + " (" + table.definition + ")");
    if (*table.extra != 0) exec(with_name(table.extra, name));
    exec("INSERT INTO " + name + " VALUES (1, 'a', 1), (2, 'b', 2), (3, NULL, 3)");
    db_->add_full_name(u"public", tk_from_utf8(name));
    return rows("SELECT DISTINCT xmin FROM " + name).at(0);
  }

  // On the one superuser connection of the test (a login per statement would make the test slow).
  void exec(const std::string& sql) {
    pqxx::nontransaction tx(*admin_);
    tx.exec(sql);
  }
  std::vector<std::string> rows(const std::string& sql) {
    pqxx::nontransaction tx(*admin_);
    std::vector<std::string> out;
    for (const auto& r : tx.exec(sql)) {
      std::string line;
      for (pqxx::row::size_type i = 0; i < r.size(); ++i) {
        line += (i > 0 ? "|" : "") + std::string(r[i].is_null() ? "NULL" : r[i].c_str());
      }
      out.push_back(line);
    }
    return out;
  }

  std::unique_ptr<pgs_recordset> open(const std::string& name) {
    auto table = db_->get_table(u"public." + tk_from_utf8(name), 2);
    return std::unique_ptr<pgs_recordset>(static_cast<pgs_recordset*>(table.release()));
  }

  // Each row alone by the mode's rule: merge passes over a row whose key (id) a row from before the batch holds
  // and inserts every other row; synchronize inserts each row and makes a unique violation an update by key,
  // unless an earlier row of the batch wrote that key.
  // Any other refusal is reported with the record's number, and so is an update that is refused (its own code)
  // or finds no row (the insert's code). Rows an update could not change for want of a primary key, and rows
  // inserted with a NULL key, are counted at the end.
  std::vector<std::string> per_row(const std::string& name, const table_case& shape, const std::vector<row>& batch,
                                   mode m) {
    auto table = open(name);
    const std::vector<std::string> ids_before = rows("SELECT id FROM " + name + " WHERE id IS NOT NULL");
    std::vector<std::string> refusals;
    std::uint32_t number = 0;
    std::uint64_t not_updated = 0;
    std::uint64_t null_key = 0;
    std::vector<int> written;  // the keys this pass inserted or updated
    for (const row& r : batch) {
      ++number;
      const bool key_there = shape.keyed && r.id &&
                             std::find(ids_before.begin(), ids_before.end(), std::to_string(*r.id)) != ids_before.end();
      if (m == mode::merge && key_there) continue;
      const udb_record record = record_of(r);
      const bool written_before = shape.keyed && r.id && std::find(written.begin(), written.end(), *r.id) != written.end();
      try {
        table->append_record(record);
        if (shape.keyed && !r.id) ++null_key;
        if (r.id) written.push_back(*r.id);
      } catch (const pgs_exception& e) {
        if (m == mode::merge || !e.is_unique_violation() || written_before) {
          refusals.push_back(std::to_string(number) + ":" + e.sqlstate());
        } else {
          try {
            const pgs_recordset::update_outcome outcome = table->update_record(record);
            if (outcome == pgs_recordset::update_outcome::no_row) {
              refusals.push_back(std::to_string(number) + ":" + e.sqlstate());
            }
            if (outcome == pgs_recordset::update_outcome::no_key) ++not_updated;
            if (outcome == pgs_recordset::update_outcome::updated) written.push_back(*r.id);
          } catch (const pgs_exception& refused) {
            refusals.push_back(std::to_string(number) + ":" + refused.sqlstate());
          }
        }
      }
    }
    if (not_updated > 0) refusals.push_back("not updated: " + std::to_string(not_updated));
    if (null_key > 0) refusals.push_back("null key: " + std::to_string(null_key));
    return refusals;
  }

  // The same rows through the set path, as one batch; `taken` tells whether the table took it.
  std::vector<std::string> by_sets(const std::string& name, const std::vector<row>& batch, mode m, bool& taken) {
    auto table = open(name);
    taken = table->write_by_sets(m == mode::merge ? pgs_conflict_sets::rule::skip : pgs_conflict_sets::rule::update);
    std::vector<std::string> refusals;
    const udb_batch_writer::refusal_handler on_refusal = [&](const udb_batch_writer::refusal& refused) {
      if (m == mode::merge || !refused.key_exists) {
        refusals.push_back(std::to_string(refused.record_number) + ":" + std::string(refused.server_code));
        return udb_batch_writer::refusal_action::done;
      }
      return m == mode::synchronize ? udb_batch_writer::refusal_action::update : udb_batch_writer::refusal_action::done;
    };
    table->begin_batches(udb_batch_writer::plan{
        m == mode::merge ? conversion_mode::merge : conversion_mode::synchronize, true, on_refusal});
    std::uint32_t number = 0;
    for (const row& r : batch) table->batch_append(record_of(r), ++number);
    table->batch_flush();
    if (table->rows_not_updated() > 0) refusals.push_back("not updated: " + std::to_string(table->rows_not_updated()));
    if (table->null_key_rows() > 0) refusals.push_back("null key: " + std::to_string(table->null_key_rows()));
    return refusals;
  }

  std::unique_ptr<pgs_database> db_;
  std::unique_ptr<pqxx::connection> admin_;
};

TEST_F(PgsConflictSets, SetsLandAndReportExactlyWhatRowsWrittenAloneDo) {
  int n = 0;
  for (const table_case& table : k_tables) {
    for (const batch_case& batch : k_batches) {
      for (mode m : {mode::merge, mode::synchronize}) {
        const std::string label = std::string(table.label) + ", " + batch.label +
                                  (m == mode::merge ? ", merge" : ", synchronize");
        SCOPED_TRACE(label);
        const std::string alone = "alone_" + std::to_string(n);
        const std::string sets = "sets_" + std::to_string(n++);
        make_table(table, alone);
        const std::string before = make_table(table, sets);

        const std::vector<std::string> expected = per_row(alone, table, batch.rows, m);
        bool taken = false;
        const std::vector<std::string> refused = by_sets(sets, batch.rows, m, taken);

        EXPECT_EQ(taken, table.by_sets) << label;
        EXPECT_EQ(refused, expected) << label;
        const std::string contents = "SELECT id, u, q FROM % ORDER BY id, u, q";
        EXPECT_EQ(rows(with_name(contents, sets)), rows(with_name(contents, alone))) << label;
        const bool clean = m == mode::merge ? batch.clean_merge : batch.clean_synchronize && table.primary_key;
        if (table.by_sets && clean) {
          // Every row the batch wrote or updated carries the one transaction of the set.
          EXPECT_EQ(rows("SELECT count(DISTINCT xmin::text) FROM " + sets + " WHERE xmin::text <> '" + before + "'"),
                    std::vector<std::string>{"1"})
              << label;
          EXPECT_NE(rows("SELECT count(DISTINCT xmin::text) FROM " + alone + " WHERE xmin::text <> '" + before + "'"),
                    std::vector<std::string>{"1"})
              << label << ": rows written alone are transactions of their own";
        }
      }
    }
  }
}

TEST_F(PgsConflictSets, ALargeCleanBatchIsOneSetAndNothingIsLeftInTheSession) {
  make_table(k_tables[0], "big");
  auto table = open("big");
  ASSERT_TRUE(table->write_by_sets(pgs_conflict_sets::rule::update));
  table->begin_batches(udb_batch_writer::plan{conversion_mode::synchronize, true, [](const udb_batch_writer::refusal& e) {
                                                 ADD_FAILURE() << "refused: " << e.server_code;
                                                 return udb_batch_writer::refusal_action::done;
                                               }});
  std::uint32_t number = 0;
  for (int id = 1; id <= 3000; ++id) {
    table->batch_append(record_of({id, u"t" + tk_from_utf8(std::to_string(id)), id}), ++number);
  }
  table->batch_flush();
  EXPECT_EQ(rows("SELECT count(*), sum(q), count(*) FILTER (WHERE u = 't' || id) FROM big"),
            std::vector<std::string>{"3000|4501500|3000"});
  // The staging table went with each batch's transaction.
  EXPECT_EQ(rows("SELECT count(*) FROM pg_class WHERE relname = 'kestrova_stage'"), std::vector<std::string>{"0"});
}

// Merge's set statement looks each staged key up in the table's key index: a plan that read the whole table (the
// hash of it that the planner picks for a plain anti-join once the table is analysed) would cost every batch the
// table's size, and a merge the square of its rows. Staged rows whose key was there are passed over, the others land.
TEST_F(PgsConflictSets, AMergeSetLooksEachKeyUpInTheIndexNotInTheWholeTable) {
  exec("CREATE TABLE wide (id int PRIMARY KEY, u varchar(10), q int);"
       "INSERT INTO wide SELECT g, 'old', g FROM generate_series(1, 200000) g; ANALYZE wide");
  const std::int64_t first_xid = std::stoll(rows("SELECT txid_snapshot_xmax(txid_current_snapshot())").at(0));
  const pgs_merge_key key{{{"id", "pg_catalog.int4", ""}}};
  const pgs_conflict_sets sets("public.wide", {"id", "u", "q"}, key, pgs_conflict_sets::rule::skip, first_xid);
  pqxx::work tx(*admin_);
  tx.exec(sets.stage_statement());
  // A first set: 4096 keys there, 4096 new.
  tx.exec(std::string("INSERT INTO ") + pgs_conflict_sets::stage_name() +
          " SELECT g, 'new', g FROM generate_series(195905, 204096) g");
  std::string plan;
  for (const auto& line : tx.exec("EXPLAIN " + sets.insert_statement())) plan += std::string(line[0].c_str()) + "\n";
  EXPECT_EQ(plan.find("Seq Scan on wide"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Index Scan using wide_pkey on wide"), std::string::npos) << plan;
  tx.exec(sets.insert_statement());
  tx.commit();
  EXPECT_EQ(rows("SELECT count(*), count(*) FILTER (WHERE u = 'new'), min(id) FILTER (WHERE u = 'new') FROM wide"),
            std::vector<std::string>{"204096|4096|200001"});
}

}  // namespace
