// The settings of a conversion run as one value: the mode, the case rule of names, and the two options.
#pragma once

#include <cstdint>
#include <optional>

// How a run treats a destination that already holds tables. The numbers are those users give to --mode= and
// that settings profiles store: they never change.
enum class conversion_mode : std::int32_t {
  overwrite_database = 0,  // the destination database is dropped and made anew
  overwrite_tables = 1,    // an existing table of the run is dropped and made anew
  skip_tables = 2,         // an existing table is left as it is
  merge = 3,               // rows are added; a row whose key is there already is passed over
  synchronize = 4,         // rows are added; a row whose key is there already updates it
};

// The mode of a number given or stored, or none when the number is not one of 0 to 4.
std::optional<conversion_mode> conversion_mode_of(int number);
// The number under which a mode is given and stored.
constexpr int mode_number(conversion_mode mode) { return static_cast<int>(mode); }

// The converter holds the one value a program's front end fills (from the command line, a page, a profile
// or the registry) and hands it by reference to the two sessions when it makes them and to the run; they
// read it where they need it and never keep a copy, so a setting has one place and no one copies it on.
struct run_settings {
  conversion_mode mode = conversion_mode::overwrite_database;
  // Names keep their case and are quoted (true), or are lower-cased with reserved words avoided (false).
  // It decides how every database, table, column and index name reaches the PostgreSQL server.
  bool case_sensitive = true;
  // The source's indexes and keys are not read, so none are made in the destination.
  bool skip_indexes = false;
  // Tables are made without their rows.
  bool only_definitions = false;
};
