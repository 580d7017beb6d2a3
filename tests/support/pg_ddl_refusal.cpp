// An event trigger that refuses one DDL command of a test's choosing.
#include "support/pg_ddl_refusal.h"

namespace {

// A text as an SQL string literal.
std::string literal(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string pg_ddl_refusal_sql(const std::string& command_tag, const std::string& object_identity) {
  return "CREATE FUNCTION refuse_ddl() RETURNS event_trigger LANGUAGE plpgsql AS $$\n"
         "DECLARE r record;\n"
         "BEGIN\n"
         "  FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() LOOP\n"
         "    IF r.command_tag = " + literal(command_tag) + " AND r.object_identity = " + literal(object_identity) +
         " THEN\n"
         "      RAISE EXCEPTION 'refused by the test: % %', r.command_tag, r.object_identity;\n"
         "    END IF;\n"
         "  END LOOP;\n"
         "END $$;\n"
         "CREATE EVENT TRIGGER refuse_ddl ON ddl_command_end EXECUTE FUNCTION refuse_ddl();\n";
}
