/*
 * Runs an external tool as a child process, capturing its standard output through a pipe while its
 * input and errors go to /dev/null, and finds the running program's own path through
 * /proc/self/exe.
 */
#include "tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tarnwell_cli {

int RunTool(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd tool; dup2 onto descriptor 1 clears that flag
  // on the copy, so only standard output survives exec.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (child == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Closing the parent's write end lets read return 0 once the child's copy closes; otherwise the
  // read loop could not end.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (output) output->append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status)) return -1;
  // Exit status 127, which the child uses for a failed exec, is reported as -1, like a tool that
  // itself exits with 127.
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

std::string OwnExecutable() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("tarnwell-cli");
}

}  // namespace tarnwell_cli
