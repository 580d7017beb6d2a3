// Client-library errors as the PostgreSQL side reports them: the server's SQLSTATE kept from every way a
// statement reaches the server, and a lost connection told apart from a refusal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <pqxx/pqxx>

#include "fixtures/pg_catalog.h"
#include "fixtures/source_rows.h"
#include "postgres/pgs_connection.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "support/pg_server.h"
#include "support/wait_until.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

class PgsClientErrors : public pg_session_test {
 protected:
  void SetUp() override {
    pg_session_test::SetUp();
    admin_exec("CREATE TABLE public.errs (id int PRIMARY KEY, q int CHECK (q >= 0)); INSERT INTO public.errs VALUES (1, 1)");
    db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
    db_->add_full_name(u"public", u"errs");
  }
  void TearDown() override {
    db_.reset();
    pg_session_test::TearDown();
  }
  std::unique_ptr<pgs_recordset> errs() {
    return std::unique_ptr<pgs_recordset>(static_cast<pgs_recordset*>(db_->get_table(u"public.errs", 2).release()));
  }
  static udb_record row(int id, int q) { return make_record({{u"id", ole_variant(id)}, {u"q", ole_variant(q)}}); }

  std::unique_ptr<pgs_database> db_;
};

struct failure {
  bool thrown = false;
  std::string message;
  std::string sqlstate;
  bool connection_lost = false;
  bool cancelled = false;
};

failure failure_of(const std::function<void()>& action) {
  failure f;
  try {
    action();
  } catch (const pgs_exception& e) {
    f = failure{true, e.message(), e.sqlstate(), e.connection_lost(), e.cancelled()};
  }
  return f;
}

TEST_F(PgsClientErrors, TheServersCodeIsKeptFromEveryPath) {
  admin_exec("CREATE SEQUENCE public.taken");
  source_columns columns;
  columns.add(u"id", VT_I4);
  const struct {
    const char* path;
    std::function<void()> action;
    const char* sqlstate;
    const char* message_start;  // the text shown: for a refused row, the server's reason on one line
  } cases[] = {
      {"one INSERT", [&] { errs()->append_record(row(1, 2)); }, "23505",
       "duplicate key value violates unique constraint \"errs_pkey\" DETAIL: Key (id)=(1) already exists."},
      {"one INSERT, a CHECK", [&] { errs()->append_record(row(2, -1)); }, "23514",
       "new row for relation \"errs\" violates check constraint \"errs_q_check\" DETAIL: Failing row contains"},
      {"COPY, refused when the stream ends",
       [&] {
         auto table = errs();
         table->fast_append(row(5, 5));
         table->fast_append(row(1, 1));
         table->finish();
       },
       "23505", "Cannot write the rows of table 'public.errs': "},
      {"DDL: a table whose name a sequence holds", [&] { db_->create_table(u"taken", columns.schema(), {}); }, "42P07",
       "Cannot create table: "},
      {"DDL: a database that is there", [&] { engine().create_db(tk_from_utf8(db())); }, "42P04", ""},
      {"DDL: dropping a table that is not there", [&] { db_->delete_tab(u"nowhere"); }, "42P01",
       "Cannot drop table: nowhere"},
  };
  for (const auto& c : cases) {
    const failure f = failure_of(c.action);
    ASSERT_TRUE(f.thrown) << c.path;
    EXPECT_EQ(f.sqlstate, c.sqlstate) << c.path << ": " << f.message;
    EXPECT_EQ(f.message.rfind(c.message_start, 0), 0u) << c.path << ": " << f.message;
    EXPECT_FALSE(f.connection_lost) << c.path;
    EXPECT_FALSE(f.cancelled) << c.path << ": a refusal, not a cancel";
  }

  // Batches: a refused COPY batch is written again row by row, and each refusal carries its code, on the
  // plain path and on the set path of merge into a table that was there.
  for (const conversion_mode mode : {conversion_mode::overwrite_tables, conversion_mode::merge}) {
    std::string refused;
    auto table = errs();
    udb_batch_writer* writer = table->begin_batches(
        udb_batch_writer::plan{mode, mode == conversion_mode::merge, [&](const udb_batch_writer::refusal& r) {
                                 refused += std::to_string(r.record_number) + ":" + std::string(r.server_code) + " ";
                                 EXPECT_EQ(r.reason.message().rfind("new row for relation \"errs\" violates check "
                                                                    "constraint \"errs_q_check\"",
                                                                    0),
                                           0u)
                                     << r.reason.message();
                                 return udb_batch_writer::refusal_action::done;
                               }});
    const int id = mode == conversion_mode::merge ? 20 : 10;  // rows of their own on each path
    writer->batch_append(row(id, 1), 1);
    writer->batch_append(row(id + 1, -1), 2);
    writer->batch_append(row(id + 2, 1), 3);
    writer->batch_flush();
    EXPECT_EQ(refused, "2:23514 ") << (mode == conversion_mode::merge ? "by sets" : "COPY");
  }
}

// The backend of the session is ended by the server's administrator: what fails next is no refusal, even
// when the server's last word (57P01) arrives before libpq sees the connection close. (A statement that
// libpqxx 6.4 itself sends on a lost connection leaks its result inside the library, so the catalogue
// statements are not run here; they go through the same translator.)
TEST_F(PgsClientErrors, ALostConnectionIsToldApartFromARefusal) {
  const auto end_session = [&] {
    admin_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db() +
               "' AND pid <> pg_backend_pid()");
  };
  // The fast append's COPY stream, ended after the session is gone.
  const failure f = failure_of([&] {
    auto table = errs();
    table->fast_append(row(5, 5));
    end_session();
    table->finish();
  });
  ASSERT_TRUE(f.thrown);
  EXPECT_TRUE(f.connection_lost) << f.message;
  EXPECT_EQ(f.message.rfind("Cannot write the rows of table 'public.errs': ", 0), 0u) << f.message;
  // The library reconnects on the next use once the dead handle is dropped.
  engine().connection().disconnect();

  // A batch: the table ends, naming the rows that were not written; no row of it is reported as refused.
  auto table = errs();
  std::string refused;
  udb_batch_writer* writer = table->begin_batches(
      udb_batch_writer::plan{conversion_mode::overwrite_tables, false, [&](const udb_batch_writer::refusal& r) {
                               refused += std::to_string(r.record_number) + " ";
                               return udb_batch_writer::refusal_action::done;
                             }});
  writer->batch_append(row(30, 1), 1);
  writer->batch_append(row(31, 1), 2);
  end_session();
  try {
    writer->batch_flush();
    ADD_FAILURE() << "a batch written over a lost connection was reported as written";
  } catch (const pgs_exception& e) {
    ADD_FAILURE() << "a lost connection was reported as a refusal: " << e.what();
  } catch (const tk_exception& e) {
    EXPECT_TRUE(e.ends_table()) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("The connection to the PostgreSQL server was lost: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("records #1 to #2 were not written"), std::string::npos) << e.what();
  }
  EXPECT_EQ(refused, "");
  table.reset();

  EXPECT_NO_THROW(errs()->append_record(row(7, 7)));
  auto conn = admin();
  EXPECT_EQ(pqxx::nontransaction(*conn).exec("SELECT string_agg(id::text, ',' ORDER BY id) FROM public.errs")[0][0].as<std::string>(),
            "1,7");
}

// The server ends the idle session (idle_session_timeout) and says why before it closes it; libpq reads those
// words only as a notice when the next statement starts, and the library's own words for the failure that
// follows say nothing ("not connected"). The failure says the server's reason. Once the library has
// reconnected, a later loss for another reason is not said with those old words. (The INSERT is prepared while
// the session lives: libpqxx 6.4 leaks the result of a PREPARE sent over a lost connection.)
TEST_F(PgsClientErrors, ALostConnectionSaysTheServersReasonForEndingIt) {
  auto table = errs();
  const auto append = [&](int id) {
    try {
      table->append_record(row(id, 1));
    } catch (const tk_exception& e) {
      return std::string(e.what());
    }
    return std::string("written");
  };
  const auto session_ended = [](const std::string& pid) {
    return wait_until([&] {
      return pg_rows("postgres", "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) ==
             std::vector<std::string>{"0"};
    });
  };
  const auto session_pid = [&] {
    const std::vector<std::string> pids =
        pg_rows("postgres", "SELECT pid FROM pg_stat_activity WHERE datname = '" + db() + "' AND pid <> pg_backend_pid()");
    return pids.size() == 1 ? pids[0] : std::string("none");
  };
  ASSERT_EQ(append(8), "written");
  const std::string idle = session_pid();
  pqxx::nontransaction(engine().connection()).exec("SET idle_session_timeout = '200ms'");
  ASSERT_TRUE(session_ended(idle)) << "the server did not end the idle session";

  const std::string first = append(9);
  EXPECT_EQ(first.rfind("The connection to the PostgreSQL server was lost: ", 0), 0u) << first;
  EXPECT_NE(first.find("terminating connection due to idle-session timeout"), std::string::npos) << first;
  EXPECT_EQ(first.find("not connected"), std::string::npos) << first;

  // The library reconnects on the next use (without the session's timeout); the rows land.
  EXPECT_EQ(append(10), "written");
  EXPECT_EQ(append(11), "written");
  const std::string ended = session_pid();
  pg_admin_exec("SELECT pg_terminate_backend(" + ended + ")");
  ASSERT_TRUE(session_ended(ended));
  const std::string second = append(12);
  EXPECT_EQ(second.rfind("The connection to the PostgreSQL server was lost", 0), 0u) << second;
  EXPECT_EQ(second.find("idle-session"), std::string::npos) << "an earlier loss's reason: " << second;
}

}  // namespace
