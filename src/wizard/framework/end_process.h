// How the wizard ends the process at once (an internal error, an unusable GUI): with a hook for tests.
#pragma once

#include <functional>

// A hook must not return (tests throw from it); without one the process ends without running static
// destructors, which is safe from any thread. Exit code -1 reaches the parent as 255.
using end_process_hook = std::function<void(int)>;
void set_end_process_hook(end_process_hook hook);
[[noreturn]] void wizard_end_process(int exit_code);
