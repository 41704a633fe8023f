// The subcommands of tarnwell-cli. Each returns the process exit code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pellum/pellum_binding.h"

namespace tarnwell_cli {

// A stopped run exits with 128 + the stopping signal (terminal.h).
enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2 };

struct SaveArgs {
  std::string name;
  std::string method;  // full, incremental, differential
  std::vector<std::string> sources;
  std::string destination;
  std::string level = "normal";  // none, normal, high, max
  int margin = 1;                // gigabytes
};

struct RestoreArgs {
  std::string name;
  std::optional<std::string> setPath;
  std::optional<int> point;  // 1-based, in the order timepoints lists them
  bool latest = false;
  std::optional<std::string> to;
  bool inPlace = false;
};

struct VerifyArgs {
  std::vector<std::string> targets;  // one profile name, or set files
  std::optional<int> point;
  bool all = false;
};

int ListProfilesCommand(const PellumFunctions& engine);
int ShowCommand(const PellumFunctions& engine, const std::string& name);
int SaveCommand(const PellumFunctions& engine, const SaveArgs& args);
int DeleteCommand(const PellumFunctions& engine, const std::string& name);
// scheduled: a failed or stopped run is also sent as a desktop notification.
int BackupCommand(const PellumFunctions& engine, const std::string& name, bool quiet, bool scheduled);
int TimePointsCommand(const PellumFunctions& engine, const std::string& name);
int RestoreCommand(const PellumFunctions& engine, const RestoreArgs& args, bool quiet);
int VerifyCommand(const PellumFunctions& engine, const VerifyArgs& args, bool quiet);

// A profile's time points, in the engine's order.
struct TimePoint {
  std::u16string setPath;
  std::u16string time;  // empty when the set file is missing
};
std::vector<TimePoint> ListTimePoints(const PellumFunctions& engine, const std::u16string& name);

// Loads a profile into a zero-filled record; says so on standard error and
// returns null when it cannot.
std::unique_ptr<ProfileExchange> LoadProfileRecord(const PellumFunctions& engine, const std::string& name);

// Writes "tarnwell-cli: text" to standard error (with --json also an
// "error" event on standard output).
void Complain(const std::string& text);

// Sends the engine's warning texts to standard error.
void InstallWarningHandler();

// --quiet: no progress and no success messages.
extern bool g_quiet;

}  // namespace tarnwell_cli
