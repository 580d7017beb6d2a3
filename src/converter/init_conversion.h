// The guard of one conversion run: logs its start and end, starts the front end's progress timer and
// sets the converter's done flag however the run ends.
#pragma once

class tk_converter;

// Lives on the run's stack for the whole run. The done flag is set in the destructor, after everything
// else the run wrote, so a reader that sees it set sees the final counters. The run never initialises
// COM (there is none here); the flag is kept only so that the guard can be built as the run builds it.
class init_conversion {
 public:
  init_conversion(tk_converter& converter, bool no_com);
  ~init_conversion();

  init_conversion(const init_conversion&) = delete;
  init_conversion& operator=(const init_conversion&) = delete;

 private:
  tk_converter& converter_;
};
