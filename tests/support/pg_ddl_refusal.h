// A destination that refuses one DDL command: the server undoes it as any refused statement, whatever its name
// or columns, so a test can make a key or index fail that nothing else would refuse.
#pragma once

#include <string>

// The SQL (run it once per database, as the superuser) of an event trigger that refuses every command tagged
// `command_tag` (say "CREATE INDEX", or "ALTER TABLE" for an added primary key) on the object whose identity is
// `object_identity` (say "public.ux_keyed_a"), with the reason "refused by the test: <tag> <identity>".
std::string pg_ddl_refusal_sql(const std::string& command_tag, const std::string& object_identity);
