// Table and query readers over ocisim: columns, defaults, primary keys, indexes, foreign keys, row counts,
// and the errors of bad tables and queries.
#include <gtest/gtest.h>

#include <memory>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_date_processor.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "support/ocisim_suite.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_logger.h"

namespace {

// DEPT carries the two-column key and one default of each kind tested: literal, NULL, and an
// expression the server evaluates. AUDIT_LOG declares REGION before DEPTNO, the reverse of the key
// it references, so pairing by table position would show. EVENTS and ODD hold a BFILE column, the
// type the reader leaves out. Parents are created and filled before their children, as the foreign
// keys require.
const char* const k_schema = R"sql(
CREATE TABLE DEPT (
  DEPTNO     NUMBER(4)    NOT NULL,
  REGION     CHAR(2)      NOT NULL,
  DNAME      VARCHAR2(30) DEFAULT 'it''s new' NOT NULL,
  BUDGET     NUMBER(12,2) DEFAULT 1000,
  HEAD_COUNT NUMBER(6)    DEFAULT NULL,
  OPENED     DATE         DEFAULT TO_DATE('2000-01-01', 'YYYY-MM-DD'),
  CHANGED    DATE         DEFAULT SYSDATE,
  OWNER      VARCHAR2(30) DEFAULT USER,
  FLAG       CHAR(1)      DEFAULT 'Y',
  CONSTRAINT PK_DEPT PRIMARY KEY (DEPTNO, REGION)
);
CREATE UNIQUE INDEX UX_DEPT_NAME ON DEPT (DNAME, REGION);
CREATE INDEX IX_DEPT_OPENED ON DEPT (OPENED);
CREATE TABLE EMP (
  EMPNO  NUMBER(6) NOT NULL,
  DEPTNO NUMBER(4),
  REGION CHAR(2),
  MENTOR NUMBER(6),
  CONSTRAINT PK_EMP PRIMARY KEY (EMPNO),
  CONSTRAINT FK_EMP_DEPT FOREIGN KEY (DEPTNO, REGION) REFERENCES DEPT (DEPTNO, REGION) ON DELETE CASCADE,
  CONSTRAINT FK_EMP_MENTOR FOREIGN KEY (MENTOR) REFERENCES EMP (EMPNO)
);
CREATE TABLE AUDIT_LOG (
  ID     NUMBER(6) NOT NULL,
  REGION CHAR(2),
  DEPTNO NUMBER(4),
  CONSTRAINT FK_AUDIT_DEPT FOREIGN KEY (DEPTNO, REGION) REFERENCES DEPT (DEPTNO, REGION) ON DELETE SET NULL
);
CREATE TABLE EVENTS (
  ID   NUMBER(6) NOT NULL,
  AT   BFILE NOT NULL,
  NOTE NVARCHAR2(10) DEFAULT 'n',
  KIND VARCHAR2(5) DEFAULT 'k',
  CONSTRAINT PK_EVENTS PRIMARY KEY (ID, AT)
);
CREATE UNIQUE INDEX UX_EVENTS_KIND ON EVENTS (KIND, AT);
CREATE INDEX IX_EVENTS_KIND ON EVENTS (AT, KIND);
CREATE TABLE ODD (AT BFILE);
INSERT INTO DEPT (DEPTNO, REGION, DNAME, OWNER) VALUES (10, 'EU', 'Sales', 'A');
INSERT INTO DEPT (DEPTNO, REGION, DNAME, OWNER) VALUES (20, 'NA', 'Research', 'B');
INSERT INTO DEPT (DEPTNO, REGION, DNAME) VALUES (30, 'EU', 'Operations');
INSERT INTO EMP VALUES (1, 10, 'EU', NULL);
INSERT INTO EMP VALUES (2, 10, 'EU', 1);
INSERT INTO EVENTS (ID, AT) VALUES (1, BFILENAME('DOCS', 'event-1.pdf'));
)sql";

// The tests that use service_ only read from it. A test that drops a table, injects a fault or
// needs other tables builds a service of its own, so these counts and index lists stay as k_schema
// gives them.
class tables : public ocisim_suite<tables> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("TABS", "KESTROVA", "pw", k_schema);
  }
};

// A default goes through the same rendering as row values, so a column without one compares as the
// text "NULL".
std::string default_text(const t_ftd& d) { return value_text(d.default_value); }

// Keeps the order of the list, since the order of columns in a key or index is part of what the
// tests compare.
std::vector<std::string> names(const std::vector<std::u16string>& list) {
  std::vector<std::string> out;
  for (const std::u16string& s : list) out.push_back(narrow(s));
  return out;
}

TEST_F(tables, columns_and_their_defaults) {
  oracle_session session(*service_);
  ora_date_processor dates;
  auto dept = session.db->get_table(u"DEPT", 1);
  // The cases follow the column order of CREATE TABLE and are matched by position. NUMBER(4)
  // reaches 9999 and fits VT_I2; NUMBER(6) reaches 999999, beyond 32767, and takes VT_I4;
  // NUMBER(12,2) has decimal places and stays VT_DECIMAL.
  const struct {
    const char* column;
    VARTYPE vartype;
    bool not_null;
    const char* default_value;
    const char* source_default;  // the Oracle text kept to name a default left out; "" when it states none
  } cases[] = {
      {"DEPTNO", VT_I2, true, "NULL", ""},
      {"REGION", VT_BSTR, true, "NULL", ""},
      {"DNAME", VT_BSTR, true, "it's new", "'it''s new'"},
      {"BUDGET", VT_DECIMAL, false, "1000", "1000"},
      {"HEAD_COUNT", VT_I4, false, "NULL", ""},  // DEFAULT NULL is no default, not 0
      {"OPENED", VT_DATE, false, "NULL", "TO_DATE('2000-01-01', 'YYYY-MM-DD')"},  // an expression
      {"CHANGED", VT_DATE, false, "NULL", "SYSDATE"},
      {"OWNER", VT_BSTR, false, "NULL", "USER"},
      {"FLAG", VT_BSTR, false, "Y", "'Y'"},
  };
  // Stops the test on a mismatch, because the loop indexes the schema by the number of cases and
  // would run past the end of a shorter one.
  ASSERT_EQ(dept->schema.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const t_ftd& d = *dept->schema[i];
    EXPECT_EQ(narrow(d.name), cases[i].column);
    EXPECT_EQ(d.vartype, cases[i].vartype) << cases[i].column;
    EXPECT_EQ(d.b_not_null, cases[i].not_null) << cases[i].column;
    // A literal default is decoded: 'it''s new' loses its outer quotes and the doubled quote
    // becomes one, while source_default keeps the Oracle text as written. An expression such as
    // SYSDATE has no fixed value, so the decoded side is NULL and the text alone records it.
    EXPECT_EQ(default_text(d), cases[i].default_value) << cases[i].column;
    EXPECT_EQ(narrow(d.source_default), cases[i].source_default) << cases[i].column;
  }
  EXPECT_EQ(dept->record_count, 3);
}

TEST_F(tables, a_left_out_column_moves_neither_sizes_nor_defaults) {
  // Declared before the logger and so destroyed after it: the directory outlives the log file
  // written in it.
  temp_dir dir;
  scoped_logger logger(dir.file("left-out.log"), true, 3, false);
  oracle_session session(*service_);
  // AT is the second of four columns. If the catalogue rows and the kept columns fell out of step
  // by one after the skip, NOTE and KIND would show each other's size or default, which the checks
  // below tell apart by 10 against 5 and n against k.
  auto events = session.db->get_table(u"EVENTS", 1);
  // The column left out is named with its table and type.
  EXPECT_NE(read_file_bytes(dir.file("left-out.log"))
                .find("Table 'EVENTS': column 'AT' has unsupported type 'BFILE', skip it"),
            std::string::npos);
  ASSERT_EQ(events->schema.size(), 3u);
  const t_ftd& note = events->schema.find_field_desc(u"NOTE");
  const t_ftd& kind = events->schema.find_field_desc(u"KIND");
  EXPECT_EQ(note.size, 10);  // NVARCHAR2(10): its own size halved...
  EXPECT_EQ(kind.size, 5);   // ...not its neighbour's
  EXPECT_EQ(default_text(note), "n");
  EXPECT_EQ(default_text(kind), "k");  // the last catalogue row is read too
  const auto rows = read_rows(*events);
  ASSERT_EQ(rows.size(), 1u);
  // The INSERT names only ID and AT, so n and k are the column defaults that the server filled in.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "n", "k"}));
}

TEST_F(tables, keys_and_indexes) {
  oracle_session session(*service_);
  auto dept = session.db->get_table(u"DEPT", 1);
  // The key and the two created indexes. The index behind PK_DEPT would make a fourth if it were
  // listed next to the key.
  ASSERT_EQ(dept->indexes.size(), 3u);
  const udb_index& key = dept->indexes[0];
  EXPECT_EQ(narrow(key.name), "PK_DEPT");
  EXPECT_TRUE(key.primary);
  EXPECT_TRUE(key.unique);
  EXPECT_EQ(names(key.field_names), (std::vector<std::string>{"DEPTNO", "REGION"}));
  // The position of the key in indexes. Where no unique index is left, as in the two tests below
  // that check it, the value is -1.
  EXPECT_EQ(dept->n_u_index, 0);
  // The key's own index is not added a second time.
  EXPECT_EQ(narrow(dept->indexes[1].name), "IX_DEPT_OPENED");
  // The indexes after the key come in name order: IX_DEPT_OPENED stands before UX_DEPT_NAME
  // although it was created after it.
  EXPECT_FALSE(dept->indexes[1].unique);
  EXPECT_EQ(names(dept->indexes[1].field_names), (std::vector<std::string>{"OPENED"}));
  EXPECT_EQ(narrow(dept->indexes[2].name), "UX_DEPT_NAME");
  EXPECT_TRUE(dept->indexes[2].unique);
  EXPECT_FALSE(dept->indexes[2].primary);
  EXPECT_EQ(names(dept->indexes[2].field_names), (std::vector<std::string>{"DNAME", "REGION"}));
}

// Dropping AT from UNIQUE (KIND, AT) would leave UNIQUE (KIND), and two events of the default kind
// 'k' that point at different files would then collide. A plain index refuses no rows, so it can
// lose a column without harm.
TEST_F(tables, a_key_missing_a_column_is_not_made_narrower) {
  oracle_session session(*service_);
  auto events = session.db->get_table(u"EVENTS", 1);
  // PK (ID, AT) and UNIQUE (KIND, AT) would refuse valid rows on (ID) and (KIND): both are left out.
  // The plain index keeps the column there is.
  ASSERT_EQ(events->indexes.size(), 1u);
  EXPECT_EQ(narrow(events->indexes[0].name), "IX_EVENTS_KIND");
  EXPECT_FALSE(events->indexes[0].unique);
  EXPECT_EQ(names(events->indexes[0].field_names), (std::vector<std::string>{"KIND"}));
  // With both the key and the unique index left out, there is no position to give.
  EXPECT_EQ(events->n_u_index, -1);
}

// Opening the parent table is what records the foreign keys of its children. They are kept on the
// database object, not on the table, so tables opened one after another add to one collection.
TEST_F(tables, foreign_keys_that_point_at_the_table) {
  oracle_session session(*service_);
  auto dept = session.db->get_table(u"DEPT", 1);
  // Held by reference, so the checks after the second and third get_table see what those calls
  // added.
  const udb_relationships& fks = session.db->relationships;
  // FK_EMP_MENTOR is missing at this point because it references EMP, which has not been opened
  // yet.
  ASSERT_EQ(fks.size(), 2u);
  const struct {
    const char* name;
    const char* child;
    const char* rule;
  } cases[] = {{"FK_AUDIT_DEPT", "AUDIT_LOG", "ON DELETE SET NULL"}, {"FK_EMP_DEPT", "EMP", "ON DELETE CASCADE"}};
  for (const auto& c : cases) {
    // The name test answers false for a name already taken, so false here means that the
    // relationship was recorded. It comes first because get_index then looks the relationship up
    // by that name.
    ASSERT_FALSE(fks.is_acceptable_name(wide(c.name))) << c.name;
    const udb_relationship& fk = fks.get_index(wide(c.name));
    EXPECT_EQ(narrow(fk.child_table), c.child) << c.name;
    EXPECT_EQ(narrow(fk.parent_table), "DEPT") << c.name;
    EXPECT_EQ(narrow(fk.ref_key_name), "PK_DEPT") << c.name;
    EXPECT_EQ(narrow(fk.rule), c.rule) << c.name;
    // Child columns pair with the key's columns in key order, whatever the child table's column order.
    EXPECT_EQ(names(fk.child_columns), (std::vector<std::string>{"DEPTNO", "REGION"})) << c.name;
    // The two lists pair by position: child column i refers to parent column i. Both must
    // therefore have the same length and order.
    EXPECT_EQ(names(fk.parent_columns), (std::vector<std::string>{"DEPTNO", "REGION"})) << c.name;
  }
  // Reading the table again adds nothing twice.
  auto again = session.db->get_table(u"DEPT", 1);
  EXPECT_EQ(fks.size(), 2u);
  // The count of relationships alone would miss a second read that appended its columns to the
  // existing entry, giving four instead of two.
  EXPECT_EQ(fks.get_index(u"FK_EMP_DEPT").child_columns.size(), 2u);
  // A self reference.
  auto emp = session.db->get_table(u"EMP", 1);
  // EMP is both child and parent here, so the key turns up when EMP itself is opened as the
  // referenced table.
  const udb_relationship& mentor = fks.get_index(u"FK_EMP_MENTOR");
  EXPECT_EQ(narrow(mentor.child_table), "EMP");
  EXPECT_EQ(names(mentor.child_columns), (std::vector<std::string>{"MENTOR"}));
  EXPECT_EQ(names(mentor.parent_columns), (std::vector<std::string>{"EMPNO"}));
}

TEST_F(tables, skip_indexes_reads_no_keys_but_still_counts) {
  oracle_session session(*service_);
  // Has to be set before get_table, the call that reads keys, indexes and relationships.
  session.settings.skip_indexes = true;
  auto dept = session.db->get_table(u"DEPT", 1);
  EXPECT_TRUE(dept->indexes.empty());
  EXPECT_EQ(dept->n_u_index, -1);
  EXPECT_TRUE(session.db->relationships.empty());
  EXPECT_EQ(dept->record_count, 3);
  EXPECT_EQ(read_rows(*dept).size(), 3u);
}

TEST_F(tables, query_reader_takes_the_select_list) {
  oracle_session session(*service_);
  // The first argument is a label for the result and need not be an Oracle name, as its blank
  // shows; the second is the statement that is run.
  auto query = session.db->get_query(u"EU depts", u"SELECT DEPTNO, DNAME FROM DEPT WHERE REGION = 'EU'", 1);
  EXPECT_TRUE(query->is_query());
  EXPECT_EQ(narrow(query->name), "EU depts");
  ASSERT_EQ(query->schema.size(), 2u);
  EXPECT_TRUE(query->indexes.empty());
  // The count respects the WHERE clause: departments 10 and 30 are in EU, 20 is in NA.
  EXPECT_EQ(query->record_count, 2);
  const auto rows = read_rows(*query);
  ASSERT_EQ(rows.size(), 2u);
  // The query has no ORDER BY, so department 10 may be either row. The check picks the row by its
  // number before comparing the name.
  EXPECT_EQ(rows[0][0] == "10" ? rows[0][1] : rows[1][1], "Sales");
}

TEST_F(tables, bad_tables_and_queries_raise_oracle_errors) {
  oracle_session session(*service_);
  const struct {
    const char* what;
    bool is_query;
    const char16_t* name;
    const char16_t* text;
  } cases[] = {
      // A text that is no SELECT never reaches the server (ora_user_query_test): the syntax error is after it.
      {"syntax error", true, u"q", u"SELECT DEPTNO FRM DEPT"},
      {"unknown table", true, u"q", u"SELECT * FROM NO_SUCH_TABLE"},
      {"unknown column", true, u"q", u"SELECT NO_SUCH_COLUMN FROM DEPT"},
  };
  for (const auto& c : cases) {
    try {
      auto rows = c.is_query ? session.db->get_query(c.name, c.text, 1) : session.db->get_table(c.name, 1);
      // Reached only if the bad statement opened without an exception, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ora_exception& e) {
      EXPECT_GT(e.ora_number(), 0) << c.what;
      // Searching backwards from position 0 can match only at the start, so the message must begin
      // with ORA- and not merely contain it.
      EXPECT_EQ(e.message().rfind("ORA-", 0), 0u) << c.what << ": " << e.message();
    }
    EXPECT_THROW(session.db->test_query(c.is_query ? c.text : u"SELECT  FROM \"ODD\""), ora_exception) << c.what;
  }
  // A good statement returns true, while the bad ones above throw instead of returning false.
  EXPECT_TRUE(session.db->test_query(u"SELECT DEPTNO FROM DEPT"));
  // A table whose every column is unsupported opens empty, its columns listed, instead of sending an empty
  // select list.
  auto odd = session.db->get_table(u"ODD", 1);
  EXPECT_TRUE(odd->schema.empty());
  EXPECT_EQ(odd->left_out_columns.size(), 1u);
}

TEST_F(tables, table_dropped_after_listing_fails_with_942) {
  ocisim_service service("DROPS", "KESTROVA", "pw", "CREATE TABLE GONE (ID NUMBER(4));\nINSERT INTO GONE VALUES (1);\n");
  oracle_session session(service);
  // Shows that the table was there and was seen before the drop, so the error below can come only
  // from its removal.
  ASSERT_TRUE(session.db->is_table_exist(u"GONE"));
  service.run("DROP TABLE GONE;");
  try {
    session.db->get_table(u"GONE", 1);
    ADD_FAILURE() << "a dropped table opened";
  } catch (const ora_exception& e) {
    // ORA-00942 is Oracle's "table or view does not exist". It must arrive as an exception, not as
    // an empty table.
    EXPECT_EQ(e.ora_number(), 942) << e.message();
  }
}

TEST_F(tables, fetch_failing_mid_table_is_an_error_not_an_end) {
  ocisim_service service("FAULTS", "KESTROVA", "pw", "CREATE TABLE BIG (ID NUMBER(6));\n");
  std::string inserts;
  for (int i = 1; i <= 20; ++i) inserts += "INSERT INTO BIG VALUES (" + std::to_string(i) + ");\n";
  service.run(inserts);
  // The fault lets five rows through and then breaks the fetch with a lost connection. Its pattern
  // matches the select of the rows; the count still succeeds, as the check of 20 below shows.
  service.add_fault("fetch", "SELECT * FROM \"BIG\"%", 3113, "ORA-03113: end-of-file on communication channel", 5);
  oracle_session session(service);
  auto big = session.db->get_table(u"BIG", 1);
  ASSERT_EQ(big->record_count, 20);
  int read = 0;
  try {
    // The whole loop sits inside the try, so the error is caught whichever of the three calls does
    // the failing fetch.
    while (!big->is_eof()) {
      ASSERT_NE(big->get_item(), nullptr);
      big->next();
      ++read;
    }
    ADD_FAILURE() << "the read ended quietly after " << read << " rows";
  } catch (const ora_exception& e) {
    EXPECT_EQ(e.ora_number(), 3113) << e.message();
    // The rows that arrived before the failure are still handed out. Taking the error for the end
    // would make 5 of 20 rows look like a complete table.
    EXPECT_EQ(read, 5);
  }
}

// The count and the rows are two statements: a live source changes between them. Every row the cursor returns
// is read, more or fewer than counted, and the log says once that the two differed.
TEST_F(tables, every_row_of_the_cursor_is_read_whatever_the_count_said) {
  // The sequence stands in for a live source: each run of a query that draws S.NEXTVAL gets a
  // higher value, so the row limit moves between the count and the read.
  ocisim_service service("LIVE", "KESTROVA", "pw", "CREATE SEQUENCE S;\nCREATE TABLE NUMS (ID NUMBER(6));\n");
  std::string inserts;
  for (int i = 1; i <= 60; ++i) inserts += "INSERT INTO NUMS VALUES (" + std::to_string(i) + ");\n";
  service.run(inserts);
  temp_dir dir;
  scoped_logger logger(dir.file("live.log"), true, 3, false);
  oracle_session session(service);
  // SHRINKING keeps 60 / n rows: 30 at value 2, 20 at value 3. GROWING keeps 10 * n - 40: none up
  // to value 4, 10 at value 5, 20 at value 6. The sequence is not reset between the cases, so
  // GROWING depends on SHRINKING having run first and moved it on.
  const struct {
    const char* name;
    const char16_t* query;
  } cases[] = {
      {"SHRINKING", u"SELECT ID FROM NUMS WHERE ID <= 60 / (SELECT S.NEXTVAL FROM DUAL)"},
      {"GROWING", u"SELECT ID FROM NUMS WHERE ID <= 10 * (SELECT S.NEXTVAL FROM DUAL) - 40"},
  };
  for (const auto& c : cases) {
    auto query = session.db->get_query(wide(c.name), c.query, 1);
    const auto rows = read_rows(*query);
    // Guards the test itself: with equal numbers there would be no difference to log and the
    // checks below would prove nothing.
    EXPECT_NE(static_cast<std::int64_t>(rows.size()), query->record_count) << c.name << ": the source did not change";
    // The IDs were inserted as 1 to 60 and each query keeps a run starting at 1, so a skipped or
    // repeated row breaks the match with i + 1.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], std::to_string(i + 1)) << c.name;
    const std::string said = "Table '" + std::string(c.name) + "': " + std::to_string(rows.size()) +
                             " rows were read where " + std::to_string(query->record_count) +
                             " were counted; the source changed while it was read";
    // Read after the rows, because the difference is known only once the cursor has ended.
    const std::string log = read_file_bytes(dir.file("live.log"));
    EXPECT_NE(log.find(said), std::string::npos) << log;
    // The first and the last occurrence are the same one, so the line was written once.
    EXPECT_EQ(log.find(said), log.rfind(said)) << "once: " << said;
  }
  // A read that ends at its count says nothing of it.
  auto nums = session.db->get_table(u"NUMS", 1);
  EXPECT_EQ(read_rows(*nums).size(), 60u);
  EXPECT_EQ(read_file_bytes(dir.file("live.log")).find("'NUMS'"), std::string::npos);
}

TEST_F(tables, unique_constraints_are_read_whatever_their_index_is_called) {
  ocisim_service service("UNIQ", "KESTROVA", "pw", R"sql(
CREATE TABLE ACCOUNTS (
  ID    NUMBER(6) NOT NULL,
  EMAIL VARCHAR2(40) UNIQUE,
  CODE  CHAR(4),
  SEEN  BFILE,
  SLOT  NUMBER(4),
  CONSTRAINT PK_ACCOUNTS PRIMARY KEY (ID),
  CONSTRAINT UQ_CODE UNIQUE (CODE, ID),
  CONSTRAINT UQ_SEEN UNIQUE (SLOT, SEEN)
);
)sql");
  oracle_session session(service);
  auto accounts = session.db->get_table(u"ACCOUNTS", 1);
  std::vector<std::string> found;
  for (const udb_index& index : accounts->indexes) {
    // Primary is tested first because a primary key is marked unique as well.
    std::string text = narrow(index.name) + (index.primary ? " primary" : index.unique ? " unique" : " plain") + ":";
    for (const std::u16string& column : index.field_names) text += " " + narrow(column);
    found.push_back(text);
  }
  // The key; the named constraint once (its index is read by name); the constraint that Oracle named itself
  // (its index is a generated one); no constraint on fewer columns than it has.
  ASSERT_EQ(found.size(), 3u) << ::testing::PrintToString(found);
  EXPECT_EQ(found[0], "PK_ACCOUNTS primary: ID");
  // The columns keep the order of the constraint, CODE then ID, although the table declares ID
  // first.
  EXPECT_EQ(found[1], "UQ_CODE unique: CODE ID");
  // The digits of a generated name are not predictable, so only its prefix is compared here, and
  // the text from the first blank on in the next check.
  EXPECT_EQ(found[2].substr(0, 6), "SYS_C0") << found[2];
  EXPECT_EQ(found[2].substr(found[2].find(' ')), " unique: EMAIL");
}

TEST_F(tables, a_query_that_ends_in_a_line_comment_is_counted) {
  oracle_session session(*service_);
  // Text appended to the first query on the same line, such as a closing bracket around it for
  // counting, would fall into its comment. The other two check that ORDER BY and WITH survive
  // being counted.
  const char16_t* const queries[] = {
      u"SELECT DEPTNO FROM DEPT -- every department",
      u"SELECT DEPTNO FROM DEPT ORDER BY DEPTNO DESC",
      u"WITH d AS (SELECT DEPTNO, REGION FROM DEPT) SELECT * FROM d",
  };
  for (const char16_t* text : queries) {
    auto query = session.db->get_query(u"q", text, 1);
    EXPECT_EQ(query->record_count, 3) << narrow(text);
    EXPECT_EQ(read_rows(*query).size(), 3u) << narrow(text);
  }
}

// Oracle stores a descending column as an expression over a hidden column, so B DESC has to be
// traced back to B. UPPER(D) has no such column behind it: IX_FN is left with nothing and
// disappears, and UX_FN would become unique on A alone and refuse valid rows.
TEST_F(tables, descending_index_columns_are_read_as_their_columns) {
  ocisim_service service("DESCX", "KESTROVA", "pw", R"sql(
CREATE TABLE T (A NUMBER(6) NOT NULL, B DATE, C VARCHAR2(10), D VARCHAR2(10));
CREATE UNIQUE INDEX UX_DESC ON T (A, B DESC);
CREATE INDEX IX_MIX ON T (C DESC, A);
CREATE INDEX IX_FN ON T (UPPER(D));
CREATE UNIQUE INDEX UX_FN ON T (A, UPPER(D));
CREATE INDEX IX_FN_C ON T (UPPER(D), C);
)sql");
  oracle_session session(service);
  auto t = session.db->get_table(u"T", 1);
  std::vector<std::string> found;
  for (const udb_index& index : t->indexes) {
    std::string text = narrow(index.name) + (index.unique ? " unique" : " plain") + ":";
    for (const std::u16string& column : index.field_names) text += " " + narrow(column);
    found.push_back(text);
  }
  // An expression names no column: a unique index on one is left out, a plain one keeps its real columns.
  EXPECT_EQ(found, (std::vector<std::string>{"IX_FN_C plain: C", "IX_MIX plain: C A", "UX_DESC unique: A B"}));
}

}  // namespace
