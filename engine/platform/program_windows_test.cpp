// RunProgram on Windows: a real child program (echo_program, built beside
// the tests, and the system's cmd found by its bare name), its exit code, its
// output bytes and error lines, arguments through the C runtime's quoting
// rules, a program that is not there, error lines as they come, and a stop.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/platform.h"

namespace pellum::platform {
namespace {

// echo_program in the folder of this test binary.
WString EchoProgram() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.resize(path.find_last_of(L'\\') + 1);
  path += L"echo_program.exe";
  return WString(path.begin(), path.end());
}

TEST(RunProgramWindows, ExitCodeOutputAndErrorLines) {
  struct Case {
    WString exitCode;
    WString errorText;
    int expectedCode;
    std::vector<WString> expectedLines;
  } cases[] = {
      {u"0", u"", 0, {}},
      {u"3", u"one\ntwo\r\nthree", 3, {u"one", u"two", u"three"}},  // every line ending, a last line without one
      {u"259", u"\u00e4rger\n\n", 259, {u"\u00e4rger"}},              // UTF-8 text; empty lines are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedCode);
    std::vector<WString> lines;
    ProgramOptions options;
    options.onErrorLine = [&](const WString& line) { lines.push_back(line); };
    ProgramResult result;
    RunProgram({EchoProgram(), c.exitCode, c.errorText, u"out"}, options, result);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.exitCode, c.expectedCode);
    EXPECT_EQ(result.output, "out|");
    EXPECT_EQ(lines, c.expectedLines);
  }
}

TEST(RunProgramWindows, ArgumentsReachTheProgramUnchanged) {
  // Spaces, quotes and backslashes before them or at the end, an empty
  // argument, what a shell would expand, and text beyond ASCII.
  const std::vector<WString> arguments = {
      u"plain", u"a b", u"", u"say \"hi\"", u"C:\\Program Files\\", u"back\\\\\"slash", u"%PATH%", u"tab\there",
      u"\u00e4\u65e5\U0001F30A",
  };
  std::vector<WString> command = {EchoProgram(), u"0", u""};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProgramResult result;
  RunProgram(command, ProgramOptions(), result);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  WString expected;
  for (const WString& argument : arguments) expected += argument + u"|";
  EXPECT_EQ(result.output, ToNative(expected));
}

TEST(RunProgramWindows, ASystemProgramIsFoundByItsName) {
  ProgramResult result;
  RunProgram({u"cmd", u"/c", u"echo hello& exit 7"}, ProgramOptions(), result);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.output.substr(0, 5), "hello");
}

TEST(RunProgramWindows, AMissingProgramIsNotStarted) {
  for (const WString& missing : {WString(u"tarnwell-no-such-program"), WString(u"C:\\no\\such\\program.exe")}) {
    ProgramResult result;
    result.exitCode = 12;
    RunProgram({missing, u"argument"}, ProgramOptions(), result);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(result.output.empty());
  }
}

// rclone reports its progress on standard error: each line reaches the
// caller while the program runs, not when it ends. The stop is asked for once
// the first line is in (at the latest after 20 s; the program would sleep 30 s).
TEST(RunProgramWindows, ErrorLinesArriveWhileItRunsAndAStopEndsIt) {
  std::vector<WString> lines;
  ProgramOptions options;
  options.onErrorLine = [&](const WString& line) { lines.push_back(line); };
  const auto begin = std::chrono::steady_clock::now();
  options.stop = [&] { return !lines.empty() || std::chrono::steady_clock::now() - begin > std::chrono::seconds(20); };
  ProgramResult result;
  RunProgram({EchoProgram(), u"sleep", u"copied 10%\n", u"started"}, options, result);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(lines, std::vector<WString>{u"copied 10%"});
  EXPECT_EQ(result.output, "started|");  // what it wrote before the stop is kept
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

}  // namespace
}  // namespace pellum::platform
