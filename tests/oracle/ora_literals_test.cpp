// Oracle column types, DEFAULT expressions, value literals, GUID texts, identifier rules and the statement
// texts of the table builders, without a server.
#include <gtest/gtest.h>

#include <memory>

#include "model/udb_record.h"
#include "oracle/ora_indexes_initializer.h"
#include "oracle/ora_literals.h"
#include "oracle/ora_schema_initializer.h"
#include "oracle/ora_validator.h"
#include "support/text.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

t_ftd column(VARTYPE vartype, int size, int reserved = 0, const ole_variant& def = ole_variant()) {
  t_ftd d;
  d.vartype = vartype;
  d.size = size;
  d.reserved = reserved;
  d.default_value = def;
  d.name = u"C";
  return d;
}

struct type_case {
  VARTYPE vartype;
  int size;
  int reserved;
  const char* sized;
  const char* bare;
};

TEST(ora_native_type, each_kind_with_and_without_sizes) {
  const type_case cases[] = {
      {VT_BOOL, 0, 0, "NUMBER(3,0)", "NUMBER"},
      {VT_I1, 0, 0, "NUMBER(3,0)", "NUMBER"},
      {VT_I2, 0, 0, "NUMBER(5,0)", "NUMBER"},
      {VT_UI1, 0, 0, "NUMBER(5,0)", "NUMBER"},
      {VT_I4, 0, 0, "NUMBER(11,0)", "NUMBER"},
      {VT_INT, 0, 0, "NUMBER(11,0)", "NUMBER"},
      {VT_I8, 0, 0, "NUMBER(19,0)", "NUMBER"},
      {VT_UI8, 0, 0, "NUMBER(20,0)", "NUMBER"},  // 18446744073709551615 has 20 digits
      {VT_DECIMAL, 0, 0x0C03, "NUMBER(12,3)", "NUMBER"},
      {VT_DECIMAL, 0, 0, "NUMBER", "NUMBER"},  // undeclared precision: NUMBER(0,0) would be refused
      {VT_R8, 0, 0, "NUMBER", "NUMBER"},
      {VT_CY, 0, 0, "NUMBER", "NUMBER"},
      {VT_DATE, 0, 1, "TIMESTAMP", "TIMESTAMP"},
      {VT_DATE, 0, 2, "DATE", "DATE"},
      {VT_BSTR, 100, 0, "NVARCHAR2(100) ", "NVARCHAR2"},
      {VT_BSTR, 2000, 0, "NVARCHAR2(2000) ", "NVARCHAR2"},
      {VT_BSTR, 2001, 0, "CLOB", "CLOB"},
      {VT_BSTR, 0, 0, "CLOB", "CLOB"},
      {VT_BSTR, 0, 10, "LONG", "LONG"},
      {VT_BLOB, 16, 0, "RAW(16)", "RAW"},
      {VT_BLOB, 0, 0, "BLOB", "BLOB"},
      {VT_BLOB, 2001, 0, "BLOB", "BLOB"},
  };
  for (const type_case& c : cases) {
    const t_ftd d = column(c.vartype, c.size, c.reserved);
    EXPECT_EQ(narrow(get_ora_native_type(&d, false)), c.sized) << "vt=" << c.vartype << " size=" << c.size;
    EXPECT_EQ(narrow(get_ora_native_type(&d, true)), c.bare) << "vt=" << c.vartype << " size=" << c.size;
  }
  const t_ftd bytes = column(ole_variant::byte_array, 0);
  EXPECT_THROW(get_ora_native_type(&bytes, false), tk_mail_assertion);
  EXPECT_THROW(get_ora_native_type(nullptr, false), tk_mail_assertion);
}

struct default_case {
  VARTYPE vartype;
  int size;
  ole_variant value;
  const char* expected;
};

TEST(ora_default, only_complete_literals_of_the_columns_kind) {
  const default_case cases[] = {
      {VT_I4, 0, ole_variant(u"5"), "5"},
      {VT_I4, 0, ole_variant(u"-3"), "-3"},
      {VT_I4, 0, ole_variant(u"05"), ""},
      {VT_I4, 0, ole_variant(u"+5"), ""},
      {VT_I4, 0, ole_variant(u"abc"), ""},
      {VT_R8, 0, ole_variant(u"1.5"), "1.5"},
      {VT_R8, 0, ole_variant(u"0.0"), "0.0"},
      {VT_R8, 0, ole_variant(u"1e200"), "0"},  // out of Oracle's range
      {VT_R8, 0, ole_variant(u"-1e200"), "0"},
      {VT_R8, 0, ole_variant(u"0,0"), ""},  // would split the column list
      {VT_R8, 0, ole_variant(u"1, x NUMBER"), ""},
      {VT_DECIMAL, 0, ole_variant(u"12.50"), "12.50"},
      {VT_BSTR, 5, ole_variant(u"O'Brien"), "'O''Bri'"},
      {VT_BSTR, 10, ole_variant(u""), ""},
      {VT_DATE, 0, ole_variant(u"2019-12-31"), "to_date('2019-12-31', 'YYYY-MM-DD')"},
      {VT_DATE, 0, ole_variant(u"2019-12-31 10:20:30.250"), "to_date('2019-12-31 10:20:30', 'YYYY-MM-DD HH24:MI:SS')"},
      {VT_DATE, 0, ole_variant(u"no date"), ""},
      {VT_I8, 0, ole_variant(u"7"), ""},
      {VT_BLOB, 0, ole_variant(u"0x00"), ""},
  };
  for (const default_case& c : cases) {
    const t_ftd d = column(c.vartype, c.size, 0, c.value);
    EXPECT_EQ(narrow(make_ora_def_val(&d)), c.expected) << "vt=" << c.vartype << " default=" << c.value.to_string();
  }
  EXPECT_THROW(make_ora_def_val(nullptr), tk_mail_assertion);
}

struct literal_case {
  const char16_t* text;
  VARTYPE kind;
  const char* expected;
};

TEST(ora_literal, values_of_each_kind) {
  const literal_case cases[] = {
      {u"", VT_I4, "''"},
      {u"", VT_BSTR, "''"},
      {u"42", VT_I4, "42"},
      {u"1.5000000000000000e+00", VT_R8, "1.5000000000000000e+00"},
      {u"O'Brien", VT_BSTR, "'O''Brien'"},
      {u"1); DROP TABLE T; --", VT_I4, "'1); DROP TABLE T; --'"},  // not a number: never bare
      {u"2019-12-31", VT_DATE, "to_date('2019-12-31', 'YYYY-MM-DD')"},
      {u"2019-12-31 10:20:30", VT_DATE, "to_date('2019-12-31 10:20:30', 'YYYY-MM-DD HH24:MI:SS')"},
      {u"10:20:30", VT_DATE, "to_date('10:20:30', 'HH24-MI-SS')"},
      {u"0000-00-00 10:20:30.250", VT_DATE, "to_date('10:20:30', 'HH24-MI-SS')"},  // DATE has no fraction
      {u"31st of never", VT_DATE, ""},
      {u"0x00FF", VT_BLOB, "'00FF'"},
      {u"0x0G1", VT_BLOB, "''"},
      {u"0x00ff", ole_variant::byte_array, "'00ff'"},
      {u"1234", VT_BLOB, "'1234'"},
      {u"abc", VT_BLOB, "''"},
  };
  for (const literal_case& c : cases) {
    EXPECT_EQ(narrow(to_oracle_str(c.text, c.kind)), c.expected) << narrow(c.text) << " kind " << c.kind;
  }
}

TEST(ora_literal, guid_texts_become_raw_bytes_in_memory_order) {
  const std::u16string guid = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
  const std::u16string prefix = u"record key guid value ";
  udb_field field(u"K", 0, ole_variant(prefix + guid));
  EXPECT_EQ(narrow(to_oracle_str(&field)), "HEXTORAW('33221100554477668899AABBCCDDEEFF')");

  struct text_case {
    std::u16string text;
    const char* why;
  };
  const text_case plain[] = {
      {u"guid {00112233-4455-6677-8899-AABBCCDDEEF}", "44 characters"},
      {u"a long enough text without the word {00112233-4455-6677-8899-AABBCCDDEEFF}", "no word"},
      {u"record key guid value {0011223-34455-6677-8899-AABBCCDDEEFF}", "dash out of place"},
      {u"record key guid value {00112233-4455-6677-8899-AABBCCDDEEXY}", "not hexadecimal"},
      {u"record key guid value {just some ordinary text that follows}", "ordinary text"},
  };
  for (const text_case& c : plain) {
    udb_field f(u"K", 0, ole_variant(c.text));
    EXPECT_EQ(narrow(to_oracle_str(&f)), narrow(u"'" + c.text + u"'")) << c.why;
  }
  EXPECT_EQ(narrow(ole_guid_extractor(tk_to_utf8(u"GUID: " + guid + u" and more text")).extract()),
            "00112233445566778899AABBCCDDEEFF");
  EXPECT_THROW(to_oracle_str(static_cast<const udb_field*>(nullptr)), tk_mail_assertion);
}

TEST(ora_names, identifier_rules_and_safe_names) {
  ora_validator v;
  v.restricted_names.push_back(u"ORDERS");
  struct name_case {
    const char16_t* name;
    bool acceptable;
  };
  const name_case cases[] = {
      {u"EMP_1#", true},
      {u"A$B", true},
      {u"1EMP", false},
      {u"EMP-1", false},
      {u"", false},
      {u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJ", true},   // 30
      {u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJK", false},  // 31
      {u"orders", false},                           // restricted, case ignored
      {u"Ünïcode", true},
  };
  for (const name_case& c : cases) EXPECT_EQ(v.is_acceptable(c.name), c.acceptable) << narrow(c.name);

  EXPECT_EQ(narrow(v.get_safe_name(u"1st col")), "A1st_col");
  const std::u16string forty = u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
  EXPECT_EQ(narrow(v.get_safe_name(forty)), narrow(forty.substr(0, 29)));
  v.add_existing_name(u"A1st_col");
  EXPECT_EQ(narrow(v.get_safe_name(u"1st col")), "A1st_col00000");
}

TEST(ora_names, quoting_refuses_what_cannot_be_quoted) {
  EXPECT_EQ(narrow(quote_ora_name(u"Orders")), "\"Orders\"");
  for (const std::u16string& bad : {std::u16string(u"A\"B"), std::u16string(u"A\0B", 3), std::u16string()}) {
    try {
      quote_ora_name(bad);
      ADD_FAILURE() << "accepted " << narrow(bad);
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level(), 0);
      EXPECT_NE(e.message().find("cannot be written as an Oracle identifier"), std::string::npos);
    }
  }
}

TEST(ora_names, validators_seeded_with_names_in_use) {
  udb_record record;
  record.add(std::make_unique<udb_field>(u"ID", 0, ole_variant(1)));
  const ora_fn_validator from_record(record);
  EXPECT_TRUE(from_record.is_duplicated(u"id"));
  const ora_tn_validator tables({u"EMP"}, {u"DEPT"});
  EXPECT_TRUE(tables.is_duplicated(u"DEPT"));
  EXPECT_EQ(narrow(tables.get_safe_name(u"EMP")), "EMP00000");
}

// One representative table: auto-increment, a CLOB with a default and NOT NULL, RAW, DECIMAL, a renamed column.
struct representative {
  std::vector<std::unique_ptr<t_ftd>> owned;
  udb_schema schema;
  udb_indexes indexes;

  t_ftd& add(const char16_t* name, VARTYPE vartype, int size, int reserved = 0) {
    owned.push_back(std::make_unique<t_ftd>(column(vartype, size, reserved)));
    owned.back()->name = name;
    schema.push_back(owned.back().get());
    return *owned.back();
  }

  representative() {
    t_ftd& id = add(u"ID", VT_I4, 0);
    id.b_auto_increment = true;
    id.b_not_null = true;
    id.default_value = ole_variant(u"7");
    t_ftd& note = add(u"NOTE", VT_BSTR, 0);
    note.b_not_null = true;
    note.default_value = ole_variant(u"none");
    t_ftd& name = add(u"NAME", VT_BSTR, 40);
    name.b_not_null = true;
    name.default_value = ole_variant(u"it's");
    add(u"TAG", VT_BLOB, 16);
    add(u"PRICE", VT_DECIMAL, 0, t_ftd::decimal_reserved(12, 2)).default_value = ole_variant(u"0.5");
    add(u"1st col", VT_DATE, 0, 2);
    add(u"BODY", VT_BSTR, 0, 10).native_type_name = u"LONG";
    indexes.emplace_back(u"PK_ORDERS", true, true, std::vector<std::u16string>{u"ID"});
    indexes.emplace_back(u"UQ_ORDERS", true, false, std::vector<std::u16string>{u"1st col", u"TAG"});
    indexes.emplace_back(u"IX_NOTE", false, false, std::vector<std::u16string>{u"NOTE"});
    indexes.emplace_back(u"IX_NAME", false, false, std::vector<std::u16string>{u"NAME", u"ID"});
    indexes.emplace_back(u"UQ_ID", true, false, std::vector<std::u16string>{u"ID"});
  }
};

TEST(ora_builders, statement_texts_of_a_representative_table) {
  representative source;
  ora_schema_initializer table(u"Orders", source.schema, source.indexes, false);
  EXPECT_EQ(narrow(table.build_statement()),
            "CREATE TABLE \"Orders\" (\"ID\" NUMBER(11,0), \"NOTE\" CLOB, \"NAME\" NVARCHAR2(40)  DEFAULT 'it''s' "
            "NOT NULL, \"TAG\" RAW(16), \"PRICE\" NUMBER(12,2) DEFAULT 0.5, \"A1st_col\" DATE, \"BODY\" LONG)");
  EXPECT_EQ(narrow(table.get_renames().get_mapped_name(u"1st col", true)), "A1st_col");
  EXPECT_EQ(narrow(table.auto_increment_column()), "ID");
  EXPECT_EQ(narrow(ora_schema_initializer::sequence_statement(u"Orders_0")),
            "CREATE SEQUENCE \"Orders_0\" INCREMENT BY 1 START WITH 1 MAXVALUE 1.0E28 MINVALUE 1 NOCYCLE NOCACHE ORDER");
  EXPECT_EQ(narrow(table.trigger_statement(u"Orders_0")),
            "CREATE OR REPLACE TRIGGER \"Orders__TRIGGER\" BEFORE INSERT ON \"Orders\" FOR EACH ROW WHEN "
            "(new.\"ID\" IS NULL) BEGIN select \"Orders_0\".nextval into :new.\"ID\" from dual; END;");

  ora_in_validator index_names;
  ora_indexes_initializer keys(u"Orders", table.get_schema(), source.indexes, table.get_renames());
  // IX_NOTE is over a CLOB: left out whole.
  ASSERT_EQ(keys.get_indexes().size(), 4u);
  std::vector<std::string> statements;
  for (const udb_index& index : keys.get_indexes()) statements.push_back(narrow(keys.build_statement(index)));
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "ALTER TABLE \"Orders\" ADD CONSTRAINT \"PK_ORDERS\" PRIMARY KEY (\"ID\")",
                            "ALTER TABLE \"Orders\" ADD CONSTRAINT \"UQ_ORDERS\" UNIQUE (\"A1st_col\", \"TAG\")",
                            "CREATE INDEX \"IX_NAME\" ON \"Orders\" (\"NAME\", \"ID\")",
                            "",  // equal to the primary key
                        }));
}

TEST(ora_builders, long_table_names_keep_trigger_names_within_the_limit) {
  representative source;
  const std::u16string thirty = u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
  ora_schema_initializer table(thirty, source.schema, source.indexes, true);
  EXPECT_EQ(narrow(table.trigger_name(u"ABCDEFGHIJABCDEFGHIJABCDEFGH_0")), "ABCDEFGHIJABCDEFGHIJABCDEFGH_0");
  ora_schema_initializer short_table(u"T", source.schema, source.indexes, true);
  EXPECT_EQ(narrow(short_table.trigger_name(u"T_0")), "T__TRIGGER");
  // Upper-case names: "1st col" becomes "1ST COL" before it is made safe.
  EXPECT_EQ(narrow(short_table.get_renames().get_mapped_name(u"1st col", true)), "A1ST_COL");
  EXPECT_THROW(ora_schema_initializer(u"A\"B", source.schema, source.indexes, false).build_statement(), tk_exception);
}

}  // namespace
