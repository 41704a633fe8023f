// Running a program (rclone for the offsite copy): posix_spawnp with pipes
// for its standard output and error, read together so neither can fill up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_internal.h"

// Passed to posix_spawnp, so the child inherits this process's environment.
extern char** environ;

namespace pellum::platform {
namespace {

// Standard output is collected up to 64 MiB. Bytes past that are still read and then dropped, so
// the child never blocks on a full pipe.
constexpr size_t kMaxOutput = size_t(64) << 20;

// Owns both ends of one pipe. -1 marks a closed end, so each end is closed at most once. O_CLOEXEC
// keeps the ends out of the spawned program, which gets only the dup2 copies.
class CPipe {
 public:
  CPipe() { m_ok = pipe2(m_fds, O_CLOEXEC) == 0; }
  ~CPipe() {
    CloseRead();
    CloseWrite();
  }
  bool Ok() const { return m_ok; }
  int Read() const { return m_fds[0]; }
  int Write() const { return m_fds[1]; }
  void CloseRead() { CloseFd(m_fds[0]); }
  void CloseWrite() { CloseFd(m_fds[1]); }

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int m_fds[2] = {-1, -1};
  bool m_ok = false;
};

// A monotonic clock, so changes to the wall clock cannot shorten or stretch the grace period
// before SIGKILL.
int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Hands out the complete lines of a stream, the rest at the end.
void TakeLines(std::string& pending, bool atEnd, const ProgramOptions& options) {
  size_t start = 0;
  for (;;) {
    // "\r\n" counts as two separators with an empty line between them, and the end > start check
    // drops that empty line. "one\ntwo\rthr" hands out "one" and "two" and keeps "thr".
    size_t end = pending.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    if (end > start && options.onErrorLine) options.onErrorLine(FromNative(pending.substr(start, end - start)));
    start = end + 1;
  }
  pending.erase(0, start);
  // At the end, an unterminated rest becomes the final line.
  if (atEnd && !pending.empty() && options.onErrorLine) options.onErrorLine(FromNative(pending));
  // Outside the end, a partial line longer than 64 KiB is dropped unsent, which bounds memory.
  if (atEnd || pending.size() > 65536) pending.clear();
}

}  // namespace

void RunProgram(const std::vector<WString>& arguments, const ProgramOptions& options, ProgramResult& result) {
  result = ProgramResult();
  // With no arguments the result stays default, with started false.
  if (arguments.empty()) return;
  std::vector<std::string> native;
  for (const WString& argument : arguments) native.push_back(ToNative(argument));
  std::vector<char*> argv;
  // argv points into native, which must stay alive until posix_spawnp returns.
  for (std::string& argument : native) argv.push_back(argument.data());
  argv.push_back(nullptr);

  CPipe out, err;
  if (!out.Ok() || !err.Ok()) return;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Standard input comes from /dev/null, so the child cannot wait for input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.Write(), STDERR_FILENO);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The child starts with no blocked signals and default handlers for these four, whatever this
  // process set.
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Process group 0 gives the child its own group, so kill(-pid) reaches it and its descendants
  // but not this process.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // This process's write ends are closed, so read returns 0 once the child and its descendants
  // close theirs. Without this the loop would never end.
  out.CloseWrite();
  err.CloseWrite();
  if (spawned != 0) return;
  result.started = true;

  std::string errors;
  bool outOpen = true, errOpen = true;
  int64_t terminatedAt = -1;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? out.Read() : -1, POLLIN, 0}, {errOpen ? err.Read() : -1, POLLIN, 0}};
    // The 200 ms timeout lets stop() be polled even while the program is silent.
    const int ready = poll(fds, 2, 200);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      // poll ignores a negative fd, so a closed stream is skipped.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // A read of 0 (end of stream) or a hard error closes that stream for good.
      if (got <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
        continue;
      }
      if (i == 0) {
        if (result.output.size() < kMaxOutput)
          result.output.append(buffer, std::min(static_cast<size_t>(got), kMaxOutput - result.output.size()));
      } else {
        errors.append(buffer, static_cast<size_t>(got));
        TakeLines(errors, false, options);
      }
    }
    // On stop, SIGTERM goes to the whole group. If output is still open 2 s later, SIGKILL is sent
    // once, and resetting terminatedAt to -1 prevents repeats.
    if (!result.stopped && options.stop && options.stop()) {
      result.stopped = true;
      kill(-pid, SIGTERM);
      terminatedAt = NowMilliseconds();
    } else if (terminatedAt >= 0 && NowMilliseconds() - terminatedAt > 2000) {
      kill(-pid, SIGKILL);
      terminatedAt = -1;
    }
  }
  // Hands out the last line, even if it has no line end.
  TakeLines(errors, true, options);
  int status = 0;
  // waitpid is retried after EINTR. Any other failure leaves exitCode at its default.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  // A program ended by a signal reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // posix_spawnp reports a program it cannot execute as exit status 127.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && result.output.empty()) result.started = false;
}

}  // namespace pellum::platform
