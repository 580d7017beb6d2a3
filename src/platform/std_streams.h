// The three standard streams made safe to write before a program opens anything else.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file or connection the
// program opens later takes a standard stream's number (console text would otherwise be written into it).
// Call first thing in main, before anything opens a descriptor. False when a closed stream could not be
// opened on /dev/null: it stays closed, and the program must not go on to open connections.
bool std_streams_reopen_closed();

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE instead of ending the process with
// SIGPIPE, so that output nobody reads any more goes nowhere, as to a closed stream.
void std_streams_ignore_broken_pipes();
