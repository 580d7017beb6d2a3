// The generic converter state: the conversion mode, the chosen tables and queries, the option flags and
// the progress counters that the run writes and the front end reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "converter/selection.h"
#include "model/run_settings.h"
#include "toolkit/tk_converter.h"

class udb_profile;


// The counters are atomic so that the wizard's timer reads them while the run writes them; each is read
// and written whole. The done flag (tk_converter) is set last with release order, so a reader that sees it
// set sees every counter the run wrote before it. current_table is replaced under a small lock and read as
// a copy.
class udb_converter : public tk_converter {
 public:
  udb_converter();
  ~udb_converter() override;

  // Logs the mode's number and stores it in the settings.
  void set_mode(conversion_mode new_mode);

  // Tests a user SELECT against the source: true when the source accepts it. Never throws. When it is refused
  // and a reason is asked for, the reason is the server's message (or the program's own refusal).
  virtual bool test_source_query(const std::u16string& query, std::u16string* reason = nullptr) = 0;

  // A consistent copy of the entry that the run is converting.
  std::u16string current_table() const;
  void set_current_table(const std::u16string& name);

  // What loading a profile does with the tables and queries already chosen.
  enum class profile_selection {
    add,      // the profile's are added to them (the agent's profiles, one after another)
    replace,  // the profile's take their place: the profile's whole choice (the wizard's Load Settings)
  };
  // Profile sections "Selected Tables", "Available Queries" and "Generic settings" except "case_sens".
  bool load_profile(const udb_profile& profile, profile_selection how = profile_selection::add);
  bool store_profile(udb_profile& profile) const;

  // The run's settings: the front end fills them; the sessions and the run read them from here.
  run_settings settings;

  std::atomic<std::uint32_t> records{0};       // record count of the current entry
  std::atomic<std::uint32_t> record_index{0};  // records of the current entry processed so far
  std::atomic<std::uint32_t> tables{0};        // selected table names of the run
  std::atomic<std::uint32_t> table_index{0};   // entries of the run finished so far

  selection selected;
  udb_query_map views;
  udb_query_map available_queries;

 private:
  mutable std::mutex current_table_mutex_;
  std::u16string current_table_;
};
