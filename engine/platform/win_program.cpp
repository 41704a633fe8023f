// Running a program (rclone for the offsite copy) on Windows: CreateProcessW
// with pipes for its standard output and error, each read on a thread of its
// own so neither can fill up.
#include <algorithm>
#include <thread>

#include "platform/win_internal.h"

namespace pellum::platform {
namespace {

constexpr size_t kMaxOutput = size_t(64) << 20;

// One argument quoted as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

void DrainPipe(HANDLE pipe, std::string& into, size_t limit) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (into.size() < limit) into.append(buffer, std::min<size_t>(got, limit - into.size()));
  }
}

void TakeLines(std::string& pending, const ProgramOptions& options) {
  size_t start = 0;
  for (;;) {
    const size_t end = pending.find_first_of("\r\n", start);
    const size_t stop = end == std::string::npos ? pending.size() : end;
    if (stop > start && options.onErrorLine) options.onErrorLine(FromNative(pending.substr(start, stop - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

void RunProgram(const std::vector<WString>& arguments, const ProgramOptions& options, ProgramResult& result) {
  result = ProgramResult();
  if (arguments.empty()) return;
  std::wstring line;
  for (const WString& argument : arguments) AppendQuoted(line, win::Wide(argument));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return;
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    return;
  }
  result.started = true;
  CloseHandle(process.hThread);

  std::string errors;
  std::thread outReader(DrainPipe, outRead, std::ref(result.output), kMaxOutput);
  std::thread errReader(DrainPipe, errRead, std::ref(errors), kMaxOutput);
  while (WaitForSingleObject(process.hProcess, 200) == WAIT_TIMEOUT) {
    if (!result.stopped && options.stop && options.stop()) {
      result.stopped = true;
      TerminateProcess(process.hProcess, 1);
    }
  }
  outReader.join();
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  TakeLines(errors, options);
  DWORD code = 0;
  result.exitCode = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  CloseHandle(process.hProcess);
}

}  // namespace pellum::platform
