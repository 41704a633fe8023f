// Runs a piece of a test in a forked child: as another user, with a smaller
// disk, or with a file-size limit, without changing the test process itself.
// The child reports failed checks through a pipe; the parent turns them into
// test failures. POSIX only, like the rest of the tests' process handling.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell_testing {

// What the child checks; every failed Check is reported to the parent.
class ChildChecks {
 public:
  // Records what when ok is false; returns ok.
  bool Check(bool ok, const std::string& what);
  const std::string& Failures() const { return m_failures; }

 private:
  std::string m_failures;
};

struct ChildOutcome {
  bool ran = false;          // the child got to run its body
  std::string setupFailure;  // why it did not (a privilege or mount the machine refuses)
  std::string failures;      // checks that failed, one per line; empty when all held
  bool crashed = false;      // ended by a signal, or timed out
  std::string status;        // how it ended, for messages
};

struct ChildSetup {
  int uid = -1;                 // >= 0: drop to this uid and gid (no supplementary groups)
  int gid = -1;
  // A private mount namespace with a tmpfs of the given size (KiB) on each folder.
  std::vector<std::pair<std::string, long>> tmpfs;
  long long fileSizeLimit = -1;  // >= 0: RLIMIT_FSIZE in bytes, SIGXFSZ ignored (writes fail with EFBIG)
  int timeoutSeconds = 60;
};

// Forks, applies setup in the child, runs body there and waits (killing the
// child at the timeout). The child ends with _exit, never returning into the
// test framework.
ChildOutcome RunInChild(const ChildSetup& setup, const std::function<void(ChildChecks&)>& body);

// Whether this process may mount a tmpfs in a private mount namespace, and
// whether it may change its uid (both tried in a throwaway child).
bool CanMountPrivateTmpfs();
bool CanDropPrivileges(int uid, int gid);

// Inside a child: lifts the file-size limit again (the hard limit stays open).
bool LiftFileSizeLimit();

// Gives a tree to uid:gid (chown without following links), so that a child
// running as that user can use it.
void GiveTree(const std::string& root, int uid, int gid);

}  // namespace tarnwell_testing
