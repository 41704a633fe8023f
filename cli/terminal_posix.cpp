#include "terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwell_cli {
namespace {

volatile sig_atomic_t g_stopRequested = 0;

extern "C" void OnInterrupt(int) {
  g_stopRequested = 1;
  // A second Ctrl-C ends the process the ordinary way.
  signal(SIGINT, SIG_DFL);
}

}  // namespace

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool StopRequested() { return g_stopRequested != 0; }

}  // namespace tarnwell_cli
