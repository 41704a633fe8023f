// What the command line needs to know about its terminal and its signals.
// The operating-system calls live in terminal_posix.cpp and terminal_win.cpp.
#pragma once

#include <string>
#include <vector>

namespace tarnwell_cli {

// The command line's arguments as UTF-8, the program's name first. On
// Windows they are read as UTF-16 from the system (argv holds the ANSI code
// page's form) and the console is switched to UTF-8 output.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// True when standard error is a terminal (a progress bar can be drawn).
bool StderrIsTerminal();
// Columns of the terminal on standard error; 80 when unknown.
int TerminalColumns();

// Ctrl-C (SIGINT), SIGTERM and SIGHUP ask a running backup or restore to
// stop: the first one sets the flag read by StopRequested; a second signal of
// the same kind ends the process.
void InstallStopHandler();
bool StopRequested();
// 128 + the number of the signal that asked for the stop: 130 for Ctrl-C,
// 143 for SIGTERM, 129 for SIGHUP.
int StoppedExitCode();

}  // namespace tarnwell_cli
