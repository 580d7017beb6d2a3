// qelagent as a program on the whole sample schema (samples/orders.sql): every table lands with every row,
// its primary key and its indexes, and nothing is reported as an error but the one default that has no literal
// form (SYSDATE), which is named.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/e2e_world.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/test_env.h"

TEST(agent_sample_e2e, the_sample_schema_lands_whole) {
  const auto orders = make_sample_service();
  temp_dir settings;
  const std::string dest = pg_unique_name("e2e_orders");
  const pg_server_address pg = pg_server();

  const process_result r = run_qelagent(
      {"--src=ORDERS", "--dest=" + dest, "--posgsh=" + pg.host, "--pgport=" + std::to_string(pg.port),
       "--posgsu=" + pg.user, "--posgsp=" + pg.password, "--oraclu=KESTROVA", "--oraclp=sample-pw"},
      {{"XDG_CONFIG_HOME", settings.path()}});
  const std::string sysdate_left_out =
      "CUSTOMERS: The default of column 'CREATED_ON' (SYSDATE) cannot be migrated; the column has no default";
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err, sysdate_left_out + "\n");
  EXPECT_NE(r.out.find("Error:\n" + sysdate_left_out + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Error"), r.out.rfind("Error")) << "one error: " << r.out;
  EXPECT_NE(r.out.find("Converting database ORDERS(7 tables)\n"), std::string::npos) << r.out;

  // Rows of each table: as the sample generator writes them, and as the agent counted them in the source.
  const std::map<std::string, std::string> expected = {
      {"ATTACHMENTS", "2"},    {"CUSTOMERS", "304"}, {"LEDGER_ENTRIES", "203"}, {"ORDERS", "1503"},
      {"ORDER_LINES", "3695"}, {"PRODUCTS", "203"},  {"REGIONS", "5"},
  };
  std::vector<std::string> tables;
  for (const auto& [table, count] : expected) {
    std::string lower = table;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    tables.push_back(lower);
    EXPECT_NE(r.out.find("Converting table '" + table + "' (" + count + " records)\n"), std::string::npos)
        << table << "\n" << r.out;
    EXPECT_EQ(pg_rows(dest, "SELECT count(*) FROM " + lower), std::vector<std::string>({count})) << table;
    EXPECT_EQ(pg_rows(dest, "SELECT count(*) FROM pg_constraint WHERE contype = 'p' AND conrelid = '" + lower +
                                "'::regclass"),
              std::vector<std::string>({"1"}))
        << table << " has no primary key";
  }
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(pg_tables(dest), tables);
  EXPECT_EQ(pg_indexes(dest, "customers").size(), 3u);  // the key, a unique and a plain index

  pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest + "\" WITH (FORCE)");
}
