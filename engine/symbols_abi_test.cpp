// The library exports exactly its two binding functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(Symbols, OnlyTheBindingIsExported) {
  const char* binDir = std::getenv("TARNWELL_BIN_DIR");
  ASSERT_NE(nullptr, binDir) << "run through ctest";
  const std::string command = "nm -D --defined-only '" + std::string(binDir) + "/libpellum.so'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ASSERT_EQ(0, pclose(pipe)) << output;

  // Lines read "address type name"; every defined symbol is either a
  // function of the binding or not exported at all.
  std::set<std::string> functions, others;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    (type == "T" || type == "W" || type == "i" ? functions : others).insert(name);
  }
  EXPECT_EQ((std::set<std::string>{"PellumProcAddress", "PellumSetMessageBoxHandler"}), functions) << output;
  EXPECT_TRUE(others.empty()) << output;
}

}  // namespace
