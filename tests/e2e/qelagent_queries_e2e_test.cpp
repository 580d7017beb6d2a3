// qelagent with a profile's user queries written as Oracle scripts write them: q'...' quoting and a last line
// holding only '/' land; a quote inside a q'...' text hides neither FOR UPDATE nor a second statement from the
// check; a placeholder that nothing binds is an error of its query, reported by the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/fixtures/e2e_world.h"
#include "support/pg_server.h"

namespace {

constexpr int k_whole = 0;
constexpr int k_ended_with_errors = 1;

// The profile's own continuation mark for a CR LF inside a value (a query typed on several lines).
const std::string k_next_line = "\r\n\xE2\x80\xA8";

class agent_queries_e2e : public agent_e2e {
 protected:
  // A profile of both servers, mode 0, with these lines of "Selected Tables".
  std::string profile(const std::string& selected) const {
    const pg_server_address pg = pg_server();
    return write_file("queries.qel",
                      "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() +
                          "\r\nmode=0\r\n\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n\r\n"
                          "[Selected Tables]\r\n" + selected + "\r\n"
                          "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" +
                          pg.password + "\r\nport=" + std::to_string(pg.port) + "\r\n");
  }
};

}  // namespace

TEST_F(agent_queries_e2e, q_quoted_texts_and_a_last_slash_line_land) {
  const std::string p =
      profile("QUOTED=SELECT EMPNO, q'[it's]' AS W, nq'{a'b}' AS V, Q'!;!' AS S FROM EMP WHERE EMPNO < 7500\r\n"
              "SLASHED=SELECT DEPTNO, DNAME" + k_next_line + "FROM DEPT" + k_next_line + "/\r\n"
              "ENDED=SELECT DEPTNO FROM DEPT WHERE DEPTNO = 10;" + k_next_line + "  /  " + k_next_line + "\r\n");
  const process_result r = run({"--profile=" + p});
  EXPECT_EQ(r.exit_code, k_whole) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pg_tables(dest()), (std::vector<std::string>{"ended", "quoted", "slashed"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT empno, w, v, s FROM quoted ORDER BY empno"),
            (std::vector<std::string>{"7369|it's|a'b|;", "7499|it's|a'b|;"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT deptno, dname FROM slashed ORDER BY deptno"),
            (std::vector<std::string>{"10|ACCOUNTING", "20|RESEARCH"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT deptno FROM ended"), (std::vector<std::string>{"10"}));
}

// The quote inside q'[a']' used to pair with the one in the comment, so the check saw neither the FOR UPDATE
// nor the DELETE between them and sent both texts to the source.
TEST_F(agent_queries_e2e, a_quote_inside_a_q_quote_hides_neither_for_update_nor_a_second_statement) {
  const std::string p = profile(
      "LOCKING=SELECT EMPNO, q'[a']' AS W FROM EMP FOR UPDATE -- '\r\n"
      "TWO=SELECT EMPNO, q'[a']' AS W FROM EMP; DELETE FROM EMP -- '\r\n"
      "DEPT\r\n");
  const process_result r = run({"--profile=" + p});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_EQ(r.err,
            "LOCKING: The query locks the rows it selects (FOR UPDATE); it was not run.\n"
            "TWO: The query is not a single SELECT statement; it was not run.\n");
  EXPECT_EQ(pg_tables(dest()), std::vector<std::string>{"dept"});

  // The source still has every row: the DELETE never reached it.
  pg_admin_exec("DROP DATABASE \"" + dest() + "\" WITH (FORCE)");
  const process_result again = run({"--profile=" + profile("EMP\r\n")});
  EXPECT_EQ(again.exit_code, k_whole) << again.out << again.err;
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}

// A placeholder left in a query used to read as NULL, so the query's table landed empty and the run said it
// was whole; the source refuses it (ORA-01008) and the run reports it and goes on.
TEST_F(agent_queries_e2e, a_placeholder_that_nothing_binds_is_reported) {
  const std::string p = profile("BOUND=SELECT EMPNO FROM EMP WHERE EMPNO > :x\r\nDEPT\r\n");
  const process_result r = run({"--profile=" + p});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("BOUND: ORA-01008: not all variables bound", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.out, "Error:\nBOUND: ORA-01008: not all variables bound")) << r.out;
  EXPECT_EQ(pg_tables(dest()), std::vector<std::string>{"dept"});
}
