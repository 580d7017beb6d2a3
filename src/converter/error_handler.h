// The error handler: turns an error of the tk_exception family into what the user sees and decides, by
// the error's level, whether the caller's work goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/tk_error_converter.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_singleton.h"

class converter_front_end;

// Fixed texts for Oracle errors (code 0x100000 + the ORA number) and for two PostgreSQL codes.
extern const tk_error_entry oracle_error_texts[];
extern const unsigned oracle_error_texts_count;
extern const tk_error_entry pgs_error_texts[];
extern const unsigned pgs_error_texts_count;

// Reaches the user only through converter_front_end::instance(); the front end's policy chooses the
// wizard's form (questions, tk_final_exception) or the console form. Takes no lock: one thread reports at
// a time.
class error_handler : public tk_singleton<error_handler> {
 public:
  static constexpr std::size_t max_listed_messages = 20;

  error_handler(unsigned count, const tk_error_entry* table);
  ~error_handler() override;

  void load_err_map(unsigned count, const tk_error_entry* table);

  void set_context(const std::string& ansi);
  // Converted to the ANSI code set; a text that cannot be converted gives an empty context.
  void set_context(const std::u16string& text);
  // "%s, record #%d", cut to 255 wide characters, then converted as above.
  void set_context(const std::u16string& name, std::int32_t record);

  // Reports the error by its level. May raise tk_final_exception to stop a non-top caller; a level-2 error
  // ends the program (through the front end) and never returns.
  void handle(const tk_exception& error, bool top);

  // The text the user is shown for an error: the context and ": ", then the fixed text of the code or
  // the message; line feeds as they are.
  std::string message_text(const tk_exception& error) const;

  const std::string& context() const noexcept { return context_; }
  bool quiet() const noexcept { return quiet_; }
  void set_quiet(bool quiet) noexcept { quiet_ = quiet; }

 private:
  std::string context_;
  bool quiet_ = false;
  tk_error_converter texts_;
};
