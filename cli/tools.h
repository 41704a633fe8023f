// Running the system's own tools (systemctl, systemd-analyze, gdbus) from
// the command line. The operating-system calls live in tools_posix.cpp.
#pragma once

#include <string>
#include <vector>

namespace tarnwell_cli {

// Runs argv[0] (looked up in PATH) with its arguments, standard input
// closed; output receives its standard output (standard error is dropped).
// Returns the exit code, or -1 when it could not be started.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// The absolute path of this program.
std::string OwnExecutable();

}  // namespace tarnwell_cli
