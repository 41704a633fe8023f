// The console and its stop events on Windows: Ctrl-C, Ctrl-Break and the
// console's close ask a running backup or restore to stop.
#include "terminal.h"

#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include <atomic>

namespace tarnwell_cli {
namespace {

// The exit code a stop by this event gives (0: no stop yet), after the POSIX
// signals the events stand for: Ctrl-C 130 (SIGINT), Ctrl-Break and close
// 143 and 129.
std::atomic<int> g_stopCode{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int code;
  switch (event) {
    case CTRL_C_EVENT: code = 130; break;
    case CTRL_BREAK_EVENT: code = 143; break;
    case CTRL_CLOSE_EVENT: code = 129; break;
    default: return FALSE;
  }
  int none = 0;
  // The first one asks for the stop; a second one ends the process the
  // ordinary way.
  return g_stopCode.compare_exchange_strong(none, code) ? TRUE : FALSE;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(bytes > 0 ? static_cast<size_t>(bytes - 1) : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns >= 20) return columns;
  }
  return 80;
}

void InstallStopHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequested() { return g_stopCode.load() != 0; }

int StoppedExitCode() {
  const int code = g_stopCode.load();
  return code ? code : 130;
}

}  // namespace tarnwell_cli
