// Proves the test harness is real: the private PostgreSQL server takes connections, stores rows and refuses a wrong password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <pqxx/pqxx>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string connection_string(const std::string& dbname, const std::string& password) {
  return "host=" + env("PGHOST") + " port=" + env("PGPORT") + " user=" + env("PGUSER") + " password=" + password +
         " dbname=" + dbname;
}

TEST(PrivateServer, CreatesDatabaseWritesReadsAndDrops) {
  ASSERT_FALSE(env("PGPORT").empty()) << "PGPORT is not set: run the tests through scripts/test";
  const std::string dbname = "harness_" + std::to_string(::getpid());
  pqxx::connection admin(connection_string("postgres", env("PGPASSWORD")));
  {
    pqxx::nontransaction create(admin);
    create.exec("CREATE DATABASE " + create.quote_name(dbname));
  }
  {
    pqxx::connection db(connection_string(dbname, env("PGPASSWORD")));
    pqxx::work write(db);
    write.exec("CREATE TABLE t (id integer PRIMARY KEY, label text)");
    write.exec_params("INSERT INTO t VALUES ($1, $2)", 1, std::string("Grüße"));
    write.commit();
    pqxx::read_transaction read(db);
    const pqxx::result rows = read.exec("SELECT id, label FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].as<int>(), 1);
    EXPECT_EQ(rows[0][1].as<std::string>(), "Grüße");
  }
  pqxx::nontransaction drop(admin);
  drop.exec("DROP DATABASE " + drop.quote_name(dbname));
  const pqxx::result left = drop.exec("SELECT 1 FROM pg_database WHERE datname = " + drop.quote(dbname));
  EXPECT_TRUE(left.empty());
}

TEST(PrivateServer, RefusesWrongPassword) {
  ASSERT_FALSE(env("PGPORT").empty()) << "PGPORT is not set: run the tests through scripts/test";
  try {
    pqxx::connection bad(connection_string("postgres", env("PGPASSWORD") + "x"));
    FAIL() << "a wrong password was accepted";
  } catch (const pqxx::broken_connection& e) {
    EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
  }
}

}  // namespace
