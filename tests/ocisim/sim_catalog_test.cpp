// DDL through the engine and the catalogue it serves: the exact queries the reader sends, their describes,
// and the DDL errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocisim/fixtures/service_fixture.h"

namespace {

using catalog_test = service_fixture;

const char* schema = R"sql(
CREATE TABLE dept (
  deptno NUMBER(4) CONSTRAINT dept_pk PRIMARY KEY,
  dname  VARCHAR2(30) NOT NULL,
  code   CHAR(3),
  CONSTRAINT dept_name_uk UNIQUE (dname)
);
CREATE TABLE emp (
  empno    NUMBER(6),
  deptno   NUMBER(4),
  mgr_dept NUMBER(4),
  ename    VARCHAR2(40 CHAR) DEFAULT 'none' NOT NULL,
  hired    DATE DEFAULT SYSDATE
,
  CONSTRAINT emp_pk PRIMARY KEY (empno, deptno),
  CONSTRAINT emp_dept_fk FOREIGN KEY (deptno) REFERENCES dept (deptno) ON DELETE CASCADE,
  CONSTRAINT emp_mgr_fk FOREIGN KEY (mgr_dept) REFERENCES dept ON DELETE SET NULL
);
CREATE TABLE note (id NUMBER REFERENCES dept, body VARCHAR2(10));
CREATE UNIQUE INDEX emp_name_ix ON emp (ename, hired DESC);
CREATE INDEX emp_hired_ix ON emp (hired);
CREATE TABLE "Mixed Case" ("Col One" NUMBER);
CREATE OR REPLACE VIEW dept_v AS SELECT deptno, dname
  FROM dept WHERE deptno > 10;
)sql";

TEST_F(catalog_test, table_list_query_returns_tables_not_views) {
  svc_->run_script(schema);
  std::vector<std::string> expected = {"DEPT|NULL", "EMP|NULL", "Mixed Case|NULL", "NOTE|NULL"};
  EXPECT_EQ(rows("select TABLE_NAME, IOT_TYPE from user_tables where TEMPORARY='N' and NESTED='NO' and IOT_TYPE IS NULL OR "
                 "IOT_TYPE='IOT' order by TABLE_NAME"),
            expected);
  EXPECT_EQ(rows("select OWNER, TABLE_NAME from all_tables where TABLE_NAME = 'DEPT'"), std::vector<std::string>{"SCOTT|DEPT"});
  EXPECT_EQ(rows("select concat(concat(owner,'.'),table_name) from all_tables where concat(concat(owner,'.'),table_name) = 'SCOTT.EMP'"),
            std::vector<std::string>{"SCOTT.EMP"});
}

TEST_F(catalog_test, columns_defaults_and_types_are_spelled_as_oracle_does) {
  svc_->run_script(schema);
  std::vector<std::string> expected = {"EMPNO|NULL|NUMBER", "DEPTNO|NULL|NUMBER", "MGR_DEPT|NULL|NUMBER", "ENAME|'none' |VARCHAR2",
                                       "HIRED|SYSDATE\n|DATE"};
  EXPECT_EQ(rows("SELECT COLUMN_NAME, DATA_DEFAULT, DATA_TYPE FROM USER_TAB_COLUMNS WHERE table_name = 'EMP' ORDER BY COLUMN_ID"), expected);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM USER_TAB_COLUMNS WHERE table_name = 'EMP'"), std::vector<std::string>{"5"});
  // Primary key columns become NOT NULL; a CHAR-sized VARCHAR2 keeps 4 bytes a character.
  EXPECT_EQ(rows("SELECT NULLABLE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE FROM USER_TAB_COLUMNS WHERE table_name = 'EMP' AND "
                 "column_name IN ('DEPTNO', 'ENAME', 'HIRED') ORDER BY COLUMN_ID"),
            (std::vector<std::string>{"N|22|4|0", "N|160|NULL|NULL", "Y|7|NULL|NULL"}));
  EXPECT_EQ(rows("SELECT COLUMN_NAME FROM USER_TAB_COLUMNS WHERE table_name = 'Mixed Case'"), std::vector<std::string>{"Col One"});
}

TEST_F(catalog_test, primary_key_query_lists_columns_in_key_order) {
  svc_->run_script(schema);
  EXPECT_EQ(rows("select a.constraint_name, a.column_name from user_cons_columns a, user_constraints b where a.constraint_name = "
                 "b.constraint_name and a.table_name = 'EMP' and b.constraint_type = 'P' order by a.constraint_name, a.position"),
            (std::vector<std::string>{"EMP_PK|EMPNO", "EMP_PK|DEPTNO"}));
}

TEST_F(catalog_test, index_query_shows_constraint_indexes_and_hidden_desc_columns) {
  svc_->run_script(schema);
  std::vector<std::string> all = rows(
      "select user_indexes.index_name, user_indexes.uniqueness, user_ind_columns.column_name from user_ind_columns, user_indexes "
      "where user_ind_columns.table_name = 'EMP' and user_indexes.index_name = user_ind_columns.index_name and "
      "user_indexes.table_name = user_ind_columns.table_name and user_indexes.generated = 'N' "
      "order by user_indexes.index_name, user_ind_columns.column_position");
  std::vector<std::string> expected = {"EMP_HIRED_IX|NONUNIQUE|HIRED", "EMP_NAME_IX|UNIQUE|ENAME", "EMP_NAME_IX|UNIQUE|SYS_NC00006$",
                                       "EMP_PK|UNIQUE|EMPNO", "EMP_PK|UNIQUE|DEPTNO"};
  EXPECT_EQ(all, expected);
  // An unnamed key gets a system name, its index is marked generated and the reader's filter leaves it out.
  svc_->execute("CREATE TABLE gen (a NUMBER UNIQUE, b NUMBER CONSTRAINT gen_b_uk UNIQUE)");
  EXPECT_EQ(rows("select generated, case when index_name like 'SYS_C%' then 'system' else index_name end from user_indexes "
                 "where table_name = 'GEN' order by generated"),
            (std::vector<std::string>{"N|GEN_B_UK", "Y|system"}));
  EXPECT_EQ(rows("select c.constraint_type from user_constraints c, user_indexes i where c.constraint_name = i.index_name "
                 "and i.table_name = 'GEN' and i.generated = 'Y'"),
            std::vector<std::string>{"U"});
}

TEST_F(catalog_test, foreign_key_queries_name_parent_key_and_rules) {
  svc_->run_script(schema);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM USER_CONSTRAINTS WHERE R_CONSTRAINT_NAME = 'DEPT_PK' AND CONSTRAINT_TYPE = 'R'"),
            std::vector<std::string>{"3"});
  std::vector<std::string> expected = {"EMP|EMP_DEPT_FK|CASCADE|DEPTNO", "EMP|EMP_MGR_FK|SET NULL|MGR_DEPT"};
  EXPECT_EQ(rows("SELECT a.TABLE_NAME, a.CONSTRAINT_NAME, a.DELETE_RULE, b.COLUMN_NAME FROM USER_CONSTRAINTS a, USER_CONS_COLUMNS b "
                 "WHERE a.CONSTRAINT_NAME = b.CONSTRAINT_NAME AND a.CONSTRAINT_TYPE = 'R' AND a.R_CONSTRAINT_NAME = 'DEPT_PK' "
                 "AND a.TABLE_NAME = 'EMP' ORDER BY a.CONSTRAINT_NAME, b.POSITION"),
            expected);
}

TEST_F(catalog_test, views_keep_their_text_and_list_their_columns) {
  svc_->run_script(schema);
  EXPECT_EQ(rows("select VIEW_NAME, TEXT from SYS.USER_VIEWS"),
            std::vector<std::string>{"DEPT_V|SELECT deptno, dname\n  FROM dept WHERE deptno > 10"});
  svc_->execute("CREATE OR REPLACE VIEW dept_v AS SELECT dname FROM dept");
  EXPECT_EQ(rows("select TEXT from SYS.USER_VIEWS"), std::vector<std::string>{"SELECT dname FROM dept"});
  EXPECT_EQ(rows("SELECT COLUMN_NAME, DATA_TYPE FROM USER_TAB_COLUMNS WHERE table_name = 'DEPT_V'"),
            std::vector<std::string>{"DNAME|VARCHAR2"});
}

TEST_F(catalog_test, catalogue_columns_are_described_as_a_client_sees_them) {
  svc_->run_script(schema);
  struct expectation { const char* sql; int type; int size; };
  const expectation cases[] = {
      {"SELECT TABLE_NAME FROM user_tables", 1, 128},
      {"SELECT COLUMN_NAME FROM USER_TAB_COLUMNS", 1, 128},
      {"SELECT DATA_DEFAULT FROM USER_TAB_COLUMNS", 8, 0},
      {"SELECT TEXT FROM SYS.USER_VIEWS", 8, 0},
      {"SELECT POSITION FROM user_cons_columns", 2, 22},
      {"SELECT COLUMN_POSITION FROM user_ind_columns", 2, 22},
      {"SELECT BANNER FROM v$version", 1, 80},
      {"SELECT COUNT(*) FROM dept", 2, 22},
  };
  for (const expectation& e : cases) {
    auto c = svc_->query(e.sql);
    ASSERT_EQ(c->columns().size(), 1u) << e.sql;
    EXPECT_EQ(c->columns()[0].oracle_type, e.type) << e.sql;
    EXPECT_EQ(c->columns()[0].size, e.size) << e.sql;
  }
  auto c = svc_->query("SELECT COUNT(*) FROM dept");
  EXPECT_EQ(c->columns()[0].name, "COUNT(*)");
  auto d = svc_->query("select a.constraint_name from user_cons_columns a");
  EXPECT_EQ(d->columns()[0].name, "CONSTRAINT_NAME");
}

TEST_F(catalog_test, drop_and_alter_keep_the_catalogue_true) {
  svc_->run_script(schema);
  EXPECT_EQ(error_of("DROP TABLE dept"), 2449);  // still referenced
  svc_->execute("DROP TABLE dept CASCADE CONSTRAINTS");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM user_constraints WHERE constraint_type = 'R'"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'DEPT'"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM user_indexes WHERE table_name = 'DEPT'"), std::vector<std::string>{"0"});
  svc_->execute("DROP INDEX emp_hired_ix");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM user_ind_columns WHERE index_name = 'EMP_HIRED_IX'"), std::vector<std::string>{"0"});
  svc_->execute("ALTER TABLE note ADD CONSTRAINT note_pk PRIMARY KEY (id)");
  EXPECT_EQ(rows("SELECT uniqueness, generated FROM user_indexes WHERE index_name = 'NOTE_PK'"), std::vector<std::string>{"UNIQUE|N"});
  EXPECT_EQ(rows("SELECT nullable FROM user_tab_columns WHERE table_name = 'NOTE' AND column_name = 'ID'"), std::vector<std::string>{"N"});
  svc_->execute("ALTER TABLE note DROP CONSTRAINT note_pk");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM user_indexes WHERE index_name = 'NOTE_PK'"), std::vector<std::string>{"0"});
  svc_->execute("DROP VIEW dept_v");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM SYS.USER_VIEWS"), std::vector<std::string>{"0"});
}

TEST_F(catalog_test, ddl_errors_carry_oracle_numbers) {
  svc_->run_script(schema);
  struct error_case { const char* sql; int ora; };
  const error_case cases[] = {
      {"CREATE TABLE dept (x NUMBER)", 955},
      {"CREATE VIEW dept AS SELECT 1 FROM dual", 955},
      {"CREATE TABLE t1 (a NUMBER, a NUMBER)", 957},
      {"CREATE TABLE t2 (a NUMBER PRIMARY KEY, b NUMBER PRIMARY KEY)", 2260},
      {"CREATE TABLE t3 (a NUMBER REFERENCES nowhere)", 942},
      {"CREATE TABLE t4 (a VARCHAR2(30) REFERENCES dept (dname), b CHAR(3) REFERENCES dept (code))", 2270},
      {"CREATE TABLE t7 (a NUMBER REFERENCES emp)", 2256},
      {"CREATE TABLE t5 (a SOMETYPE)", 902},
      {"CREATE TABLE t6 (a NUMBER(39))", 1727},
      {"CREATE INDEX emp_pk ON dept (dname)", 955},
      {"CREATE INDEX ix9 ON dept (nosuch)", 904},
      {"DROP TABLE nosuch", 942},
      {"DROP INDEX emp_pk", 2429},
      {"ALTER TABLE dept ADD CONSTRAINT dept_pk2 PRIMARY KEY (code)", 2260},
      {"FROB the table", 900},
  };
  for (const error_case& c : cases) EXPECT_EQ(error_of(c.sql), c.ora) << c.sql;
  // A failed statement leaves nothing behind.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'T_'"), std::vector<std::string>{"0"});
}

TEST_F(catalog_test, banner_and_dual) {
  EXPECT_EQ(rows("select * from v$version"),
            std::vector<std::string>{"Oracle Database 11g Enterprise Edition Release 11.2.0.1.0 - 64bit Production"});
  EXPECT_EQ(rows("SELECT dummy FROM dual"), std::vector<std::string>{"X"});
}

}  // namespace
