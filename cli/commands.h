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
  std::vector<std::string> excludes;  // glob patterns
  std::optional<std::string> offsite;  // rclone remote path; unset: left as it is
  bool noOffsite = false;              // the profile's offsite copy is dropped
};

struct RestoreArgs {
  std::string name;
  std::optional<std::string> setPath;
  std::optional<int> point;  // 1-based, in the order timepoints lists them
  bool latest = false;
  std::optional<std::string> to;
  bool inPlace = false;
  std::vector<std::string> includes;  // restore only these items
};

struct ListArgs {
  std::string name;
  std::optional<int> point;
  bool latest = false;
  std::string path;  // empty: every item
};

struct VersionsArgs {
  std::string name;
  std::string path;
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
int AdoptCommand(const PellumFunctions& engine, const std::string& name);
int ImportCommand(const PellumFunctions& engine, const std::string& source, const std::string& newName);
int ListCommand(const PellumFunctions& engine, const ListArgs& args);
int VersionsCommand(const PellumFunctions& engine, const VersionsArgs& args);

// The offsite copy (offsite_commands.cpp).
int OffsiteCommand(const PellumFunctions& engine, const std::string& name, bool check);
// True for "remote:folder" that names no local file or folder.
bool IsRemoteSource(const std::string& source);
int ImportRemoteCommand(const PellumFunctions& engine, const std::string& remote, const std::string& folder,
                        const std::string& newName);
// The profile's offsite remote with its secrets masked; empty when none.
std::string OffsiteOf(const PellumFunctions& engine, const std::string& name);
// Keeps (or, empty, drops) the profile's offsite remote; says why not on standard error.
bool SaveOffsite(const PellumFunctions& engine, const std::string& name, const std::u16string& remote);
// A line of rclone's progress: on standard error, or a JSON "offsite" event.
void ShowOffsiteProgress(const char16_t* text);

// A profile's time points, in the engine's order: every one of them (no cap).
struct TimePoint {
  std::u16string setPath;
  std::u16string time;  // empty when the set file is missing
};
std::vector<TimePoint> ListTimePoints(const PellumFunctions& engine, const std::u16string& name);

// The set path of time point `point` (1-based) or of the latest one; says so
// on standard error and returns false when the profile has no such point.
bool ChooseTimePoint(const PellumFunctions& engine, const std::string& name, std::optional<int> point,
                     std::u16string& setPath);

// A path given on the command line as the engine records it: a relative
// path is made absolute against the current folder.
std::u16string RecordedPath(const std::string& path);

// Sends the engine's error texts (MSG_ERROR_TEXT) to standard error (and
// with --json as "error" events); for
// the engine calls that are not runs.
int32_t PrintEngineError(int32_t message, void* value, void* context);
// With --json: the "result" event of a listing command (ls, versions), with
// the number of lines it gave when it succeeded.
void RunResultJson(const char* command, int exitCode, int64_t count);

// Loads a profile into a zero-filled record; says why on standard error (the
// engine's text: missing, damaged) and returns null when it cannot.
std::unique_ptr<ProfileExchange> LoadProfileRecord(const PellumFunctions& engine, const std::string& name);

// Writes "tarnwell-cli: text" to standard error (with --json also an
// "error" event on standard output).
void Complain(const std::string& text);

// Sends the engine's warning texts to standard error.
void InstallWarningHandler();

// --quiet: no progress and no success messages.
extern bool g_quiet;

}  // namespace tarnwell_cli
