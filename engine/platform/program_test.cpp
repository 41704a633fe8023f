// RunProgram: output and error lines of a real program, its exit status, a
// program that is not there, and a stop that ends a program that would not.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/platform.h"

namespace pellum::platform {
namespace {

TEST(RunProgram, CollectsOutputErrorLinesAndExitStatus) {
  std::vector<WString> lines;
  ProgramOptions options;
  options.onErrorLine = [&](const WString& line) { lines.push_back(line); };
  ProgramResult result;
  RunProgram({u"sh", u"-c", u"printf 'out\\0put'; printf 'one\\ntwo\\r' >&2; printf three >&2; exit 3"}, options,
             result);
  EXPECT_TRUE(result.started);
  EXPECT_EQ(3, result.exitCode);
  EXPECT_EQ(std::string("out\0put", 7), result.output);
  EXPECT_EQ((std::vector<WString>{u"one", u"two", u"three"}), lines);
  EXPECT_FALSE(result.stopped);
}

TEST(RunProgram, ArgumentsReachTheProgramUnchanged) {
  ProgramResult result;
  RunProgram({u"printf", u"%s|", u"a b", u"$HOME", u"\u00e4;\"'"}, ProgramOptions(), result);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ(ToNative(u"a b|$HOME|\u00e4;\"'|"), result.output);
}

TEST(RunProgram, AMissingProgramIsNotStarted) {
  ProgramResult result;
  RunProgram({u"tarnwell-no-such-program"}, ProgramOptions(), result);
  EXPECT_FALSE(result.started);
}

TEST(RunProgram, StopEndsTheProgram) {
  ProgramOptions options;
  const auto begin = std::chrono::steady_clock::now();
  options.stop = [&] { return std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(300); };
  ProgramResult result;
  RunProgram({u"sleep", u"30"}, options, result);
  EXPECT_TRUE(result.stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

}  // namespace
}  // namespace pellum::platform
