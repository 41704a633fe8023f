// Test entry point: every engine test binary runs with HOME and XDG_DATA_HOME
// pointing at a private temporary folder, so no test touches a real profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tarnwell_testing::TempDir home("home");
  const std::string data = (home.path() / "data").string();
  std::filesystem::create_directories(data);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  return RUN_ALL_TESTS();
}
