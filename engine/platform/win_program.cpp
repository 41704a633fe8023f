// Running a program (rclone for the offsite copy) on Windows: CreateProcessW
// with pipes for its standard output and error, each read on a thread of its
// own so neither can fill up. Error lines reach the caller on its own thread
// while the program runs (rclone's progress), a few times a second.
#include <algorithm>
#include <mutex>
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

// Standard error as the reader thread has read it and the caller's thread
// has not yet taken it.
struct ErrorBytes {
  std::mutex mutex;
  std::string bytes;
};

void DrainErrors(HANDLE pipe, ErrorBytes& shared) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.bytes.append(buffer, got);
  }
}

// Hands out the complete lines read so far, the rest at the end.
void TakeLines(ErrorBytes& shared, std::string& pending, bool atEnd, const ProgramOptions& options) {
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    pending += shared.bytes;
    shared.bytes.clear();
  }
  size_t start = 0;
  for (;;) {
    const size_t end = pending.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    if (end > start && options.onErrorLine) options.onErrorLine(FromNative(pending.substr(start, end - start)));
    start = end + 1;
  }
  pending.erase(0, start);
  if (atEnd && !pending.empty() && options.onErrorLine) options.onErrorLine(FromNative(pending));
  if (atEnd || pending.size() > 65536) pending.clear();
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

  ErrorBytes errors;
  std::string pending;
  std::thread outReader(DrainPipe, outRead, std::ref(result.output), kMaxOutput);
  std::thread errReader(DrainErrors, errRead, std::ref(errors));
  while (WaitForSingleObject(process.hProcess, 200) == WAIT_TIMEOUT) {
    TakeLines(errors, pending, false, options);
    if (!result.stopped && options.stop && options.stop()) {
      result.stopped = true;
      TerminateProcess(process.hProcess, 1);
    }
  }
  outReader.join();
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  TakeLines(errors, pending, true, options);
  DWORD code = 0;
  result.exitCode = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  CloseHandle(process.hProcess);
}

}  // namespace pellum::platform
