#include "terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwell_cli {
namespace {

// The signal that asked for the stop (0: none yet).
volatile sig_atomic_t g_stopSignal = 0;

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int number) {
  if (g_stopSignal == 0) g_stopSignal = number;
  // A second one ends the process the ordinary way.
  signal(number, SIG_DFL);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kStopSignals) sigaction(number, &action, nullptr);
}

bool StopRequested() { return g_stopSignal != 0; }

int StoppedExitCode() { return 128 + (g_stopSignal ? g_stopSignal : SIGINT); }

}  // namespace tarnwell_cli
