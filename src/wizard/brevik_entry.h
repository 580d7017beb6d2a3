// brevik's start-up and end: the order in which the program builds and destroys its objects, the Qt
// checks that stand for the common-controls test, and the exit codes.
#pragma once

#include <string>

// The whole program: 1 after Finish, 0 after Cancel or an error that ended start-up, 255 (-1) when the
// graphical interface cannot start or after an internal error.
int brevik_main(int argc, char** argv);

// The command line as one text: the arguments after the program name joined by single blanks, unchanged.
std::string brevik_command_line(int argc, char** argv);

// "6.4.2" against a minimum of major.minor.
bool qt_version_sufficient(const char* version, int minimum_major, int minimum_minor);
// Logs the version; one below the build's minimum shows the error box and ends the process with -1.
void gui_init(const char* runtime_version);
