// Ends the process at once, or hands the exit code to a test's hook.
#include "wizard/framework/end_process.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

end_process_hook& hook() {
  static end_process_hook the_hook;
  return the_hook;
}

}  // namespace

void set_end_process_hook(end_process_hook new_hook) { hook() = std::move(new_hook); }

void wizard_end_process(int exit_code) {
  if (hook()) {
    hook()(exit_code);
    throw std::logic_error("the end-of-process hook returned");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(exit_code);
}
