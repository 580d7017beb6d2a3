// The agent's program: builds the log, the error handler, the console front end and the converter, reads
// the command line, connects both servers, prepares the destination and runs one conversion.
#pragma once

#include <cstdio>

#include "agent/console_front_end.h"
#include "converter/run_outcome.h"

// The program's exit code for a run's outcome: 0 when the run reached its end and every chosen table and
// query landed whole; 1 when it reached its end but reported an error (a table or query that failed, was cut
// short or landed with errors, a refused row, a listed table the source lacks); -1 (255) when it was ended early.
int agent_exit_code(const run_outcome& outcome);

// Returns the exit code: agent_exit_code of the run, or -1 when the run could not start. Fatal paths of
// the command line end the process through the front end (or its test hook) without returning.
// Console streams and the exit hook are parameters so that tests can run it in-process.
int qelagent_main(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr,
                  console_front_end::exit_hook on_exit = console_front_end::exit_hook());
