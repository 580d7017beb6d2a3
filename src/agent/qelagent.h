// The agent's program: builds the log, the error handler, the console front end and the converter, reads
// the command line, connects both servers, prepares the destination and runs one conversion.
#pragma once

#include <cstdio>

#include "agent/console_front_end.h"

// Returns the exit code: 0 after a run, -1 when the run could not start or a plain standard exception
// ended it. Fatal paths end the process through the front end (or its test hook) without returning.
// Console streams and the exit hook are parameters so that tests can run it in-process.
int qelagent_main(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr,
                  console_front_end::exit_hook on_exit = console_front_end::exit_hook());
