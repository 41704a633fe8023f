/*
 * Runs a test body in a forked child after narrowing that child's environment, and turns the
 * result into a ChildOutcome. The child applies ChildSetup in a fixed order: mount namespace and
 * tmpfs, then the file-size limit, then the uid. It then runs the body and writes its failure text
 * into a pipe. Its exit code tells the parent how the run went. The parent polls the pipe and
 * waitpid until the child ends or the deadline passes. The probes run an empty body to learn what
 * this machine permits.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tarnwell_testing {

namespace {

// The exit code is the only channel besides the report text: 3 means the report is a setup error
// and the body never ran, 4 means the body threw, and 1 means checks failed.
constexpr int kExitOk = 0;
constexpr int kExitChecksFailed = 1;
constexpr int kExitSetupFailed = 3;
constexpr int kExitThrew = 4;
// Reports stay well below a pipe's buffer, so the child never blocks on it.
constexpr size_t kMaxReport = 16000;

// Must be called right after the failing call, before anything else can overwrite errno.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Applies the setup in the child; an empty result means it worked.
std::string ApplySetup(const ChildSetup& setup) {
  // The namespace comes first, and / is made recursively private so the tmpfs mounts stay in the
  // child and never propagate back to the test process's mounts.
  if (!setup.tmpfs.empty()) {
    if (unshare(CLONE_NEWNS) != 0) return Errno("unshare(CLONE_NEWNS)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Errno("mount --make-rprivate /");
    for (const auto& [folder, kib] : setup.tmpfs) {
      const std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
      if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return Errno("mount -t tmpfs");
    }
  }
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child.
  // Only the soft limit is lowered, so LiftFileSizeLimit can raise it back to the hard limit.
  if (setup.fileSizeLimit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("getrlimit");
    limit.rlim_cur = static_cast<rlim_t>(setup.fileSizeLimit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("setrlimit(RLIMIT_FSIZE)");
  }
  // Groups and gid go before the uid, because once the uid is dropped the process may no longer
  // change them. The final setuid(0) must fail to prove the drop cannot be undone.
  if (setup.uid >= 0) {
    if (setgroups(0, nullptr) != 0) return Errno("setgroups");
    if (setgid(static_cast<gid_t>(setup.gid)) != 0) return Errno("setgid");
    if (setuid(static_cast<uid_t>(setup.uid)) != 0) return Errno("setuid");
    if (getuid() != static_cast<uid_t>(setup.uid) || geteuid() != static_cast<uid_t>(setup.uid)) {
      return "the uid did not change";
    }
    if (setuid(0) == 0) return "root could be regained after dropping privileges";
  }
  return {};
}

// Loops over partial writes. On an error it stops quietly, and the parent then sees a shorter
// report.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Ends with _exit, so the parent's atexit handlers and stdio buffers copied by fork do not run or
// flush a second time.
[[noreturn]] void ChildMain(int report, const ChildSetup& setup, const std::function<void(ChildChecks&)>& body) {
  const std::string failed = ApplySetup(setup);
  if (!failed.empty()) {
    WriteAll(report, failed.substr(0, kMaxReport));
    _exit(kExitSetupFailed);
  }
  ChildChecks checks;
  int code = kExitOk;
  try {
    body(checks);
  } catch (const std::exception& e) {
    checks.Check(false, std::string("exception: ") + e.what());
    code = kExitThrew;
  } catch (...) {
    checks.Check(false, "unknown exception");
    code = kExitThrew;
  }
  // A throw keeps code 4 even when checks also failed; otherwise any recorded failure turns exit 0
  // into 1.
  if (code == kExitOk && !checks.Failures().empty()) code = kExitChecksFailed;
  WriteAll(report, checks.Failures().substr(0, kMaxReport));
  _exit(code);
}

}  // namespace

bool ChildChecks::Check(bool ok, const std::string& what) {
  if (!ok) m_failures += what + "\n";
  return ok;
}

ChildOutcome RunInChild(const ChildSetup& setup, const std::function<void(ChildChecks&)>& body) {
  ChildOutcome outcome;
  int fds[2];
  if (pipe(fds) != 0) {
    outcome.setupFailure = Errno("pipe");
    return outcome;
  }
  // Flushing before fork keeps buffered output from being written by both processes.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    outcome.setupFailure = Errno("fork");
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    ChildMain(fds[1], setup, body);
  }
  close(fds[1]);
  // Non-blocking, so the drain loop returns once the pipe is empty instead of waiting while the
  // child still runs.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);

  std::string report;
  int status = 0;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(setup.timeoutSeconds);
  for (;;) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
    // WNOHANG returns 0 while the child is alive, so the loop keeps draining the pipe every 5 ms
    // until exit or deadline.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking waitpid reaps the killed child so it leaves no zombie.
      waitpid(pid, &status, 0);
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Drains a second time, because the child may write its last report between the final read and
  // its exit.
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);

  if (timedOut) {
    outcome.crashed = true;
    outcome.status = "timed out after " + std::to_string(setup.timeoutSeconds) + " s";
    outcome.failures = report;
    outcome.ran = true;
    return outcome;
  }
  if (WIFSIGNALED(status)) {
    outcome.ran = true;
    outcome.crashed = true;
    outcome.status = std::string("killed by signal ") + strsignal(WTERMSIG(status));
    outcome.failures = report;
    return outcome;
  }
  // WEXITSTATUS is only meaningful here because the signalled case has already returned; a timeout
  // has returned earlier too.
  const int code = WEXITSTATUS(status);
  outcome.status = "exit " + std::to_string(code);
  if (code == kExitSetupFailed) {
    outcome.setupFailure = report;
    return outcome;
  }
  outcome.ran = true;
  outcome.failures = report;
  // A nonzero code with an empty report still fails the run, e.g. exit 2 gives "child ended with
  // exit 2".
  if (code != kExitOk && outcome.failures.empty()) outcome.failures = "child ended with " + outcome.status;
  return outcome;
}

// Probes with a throwaway 64 KiB tmpfs on a fresh folder; the folder is removed whatever the
// outcome.
bool CanMountPrivateTmpfs() {
  char folder[] = "/tmp/tarnwell-probe-XXXXXX";
  if (!mkdtemp(folder)) return false;
  ChildSetup setup;
  setup.tmpfs = {{folder, 64}};
  setup.timeoutSeconds = 10;
  const ChildOutcome outcome = RunInChild(setup, [](ChildChecks&) {});
  rmdir(folder);
  return outcome.ran && outcome.failures.empty();
}

bool CanDropPrivileges(int uid, int gid) {
  ChildSetup setup;
  setup.uid = uid;
  setup.gid = gid;
  setup.timeoutSeconds = 10;
  const ChildOutcome outcome = RunInChild(setup, [](ChildChecks&) {});
  return outcome.ran && outcome.failures.empty();
}

bool LiftFileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The root is changed separately because the iterator yields only what lies below it. lchown
// changes links themselves, not their targets. Errors from lchown are ignored, and an iterator
// error ends the walk.
void GiveTree(const std::string& root, int uid, int gid) {
  namespace fs = std::filesystem;
  lchown(root.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid));
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    lchown(it->path().c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid));
  }
}

}  // namespace tarnwell_testing
