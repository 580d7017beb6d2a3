// A gate on one kind of statement, an event trigger that waits on the test's advisory lock.
#include "support/pg_ddl_gate.h"

#include "support/pg_server.h"

pg_ddl_gate::pg_ddl_gate(const std::string& dbname, const std::string& tag, int key) : hold_(dbname, key) {
  const std::string k = std::to_string(key);
  pg_admin_exec("CREATE FUNCTION kt_ddl_gate_" + k + "() RETURNS event_trigger LANGUAGE plpgsql AS $$\n"
                "BEGIN\n"
                "  PERFORM pg_advisory_xact_lock(" + k + ");\n"
                "END $$;\n"
                "CREATE EVENT TRIGGER kt_ddl_gate_" + k + " ON ddl_command_start WHEN TAG IN ('" + tag + "') "
                "EXECUTE FUNCTION kt_ddl_gate_" + k + "();",
                dbname);
}
