// Keeping a process's memory to itself: no core file, no reading of its memory or environment by other
// processes of the same user.
#pragma once

// Marks the process not dumpable (prctl PR_SET_DUMPABLE 0): a crash or SIGQUIT writes no core file, and
// /proc/<pid>/mem, environ and ptrace are closed to the user's other processes, so passwords held in memory
// stay there. Call first thing in main; it lasts until the program ends (an exec of a program that is not
// set-user-ID would make it dumpable again). The call cannot fail for the calling process itself.
void process_forbid_dumps();
