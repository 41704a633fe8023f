// The two long-running subcommands, backup and restore: progress, errors,
// warnings and Ctrl-C through the engine's callback.
#include <filesystem>
#include <iostream>
#include <set>

#include "commands.h"
#include "engine_library.h"
#include "json_output.h"
#include "notify.h"
#include "progress.h"
#include "terminal.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

namespace fs = std::filesystem;

// The display of the run in progress, so that warnings can clear the bar.
ProgressDisplay* g_display = nullptr;

// Per-run state handed to OnEngineMessage as its context; it lives on RunWithDisplay's stack for
// the length of the engine call.
struct RunContext {
  ProgressDisplay* display;
  const char* task;
  // Makes Stopping... appear once, however many stop queries follow.
  bool stopNoticed = false;
  int lastPercent = -1;
  // Kept from the latest remaining-time message and added to each JSON progress event.
  std::optional<long> remainingSeconds;
};

// "D day(s) HH hour(s) MM minute(s)" in seconds; empty for another text.
std::optional<long> RemainingSeconds(const std::string& text) {
  int days = 0, hours = 0, minutes = 0;
  if (std::sscanf(text.c_str(), "%d day(s) %d hour(s) %d minute(s)", &days, &hours, &minutes) != 3)
    return std::nullopt;
  // Long arithmetic: 1 day(s) 02 hour(s) 30 minute(s) gives ((24 + 2) × 60 + 30) × 60 = 95400.
  return ((days * 24L + hours) * 60L + minutes) * 60L;
}

void EmitProgress(RunContext& run, int percent) {
  // JSON progress is written only when the percent changes, not on every message.
  if (percent == run.lastPercent) return;
  run.lastPercent = percent;
  nlohmann::json fields = {{"command", run.task}, {"percent", percent}};
  if (run.remainingSeconds) fields["remaining_seconds"] = *run.remainingSeconds;
  EmitJson("progress", fields);
}

int32_t OnEngineMessage(int32_t message, void* value, void* context) {
  auto* run = static_cast<RunContext*>(context);
  switch (message) {
    case MSG_PROGRESS:
      // The progress value points to a single byte holding the percent; the display clamps it to
      // 0–100.
      run->display->SetPercent(*static_cast<const uint8_t*>(value));
      if (g_json) EmitProgress(*run, *static_cast<const uint8_t*>(value));
      break;
    case MSG_REMAINING_TIME:
      run->display->SetRemaining(U8(static_cast<const char16_t*>(value)));
      // A text in another form clears remainingSeconds, so later progress events drop
      // remaining_seconds.
      run->remainingSeconds = RemainingSeconds(U8(static_cast<const char16_t*>(value)));
      break;
    case MSG_WARNING_TEXT:
      // The bar is cleared before the text so they do not share a line; the next Tick draws it
      // again.
      run->display->Clear();
      std::cerr << U8(static_cast<const char16_t*>(value)) << std::endl;
      if (g_json) EmitJson("warning", {{"command", run->task}, {"text", U8(static_cast<const char16_t*>(value))}});
      break;
    case MSG_ERROR_TEXT:
      run->display->Clear();
      std::cerr << U8(static_cast<const char16_t*>(value)) << std::endl;
      if (g_json) EmitJson("error", {{"command", run->task}, {"text", U8(static_cast<const char16_t*>(value))}});
      break;
    case MSG_OFFSITE_PROGRESS:
      run->display->Clear();
      ShowOffsiteProgress(static_cast<const char16_t*>(value));
      break;
    case MSG_QUERY_STOP_BACKUP:
    case MSG_QUERY_STOP_RESTORE:
      // Stop queries double as a heartbeat: when no stop is wanted they tick the display, so the
      // bar and rate move between progress messages.
      if (StopRequested()) {
        *static_cast<int32_t*>(value) = 1;
        if (!run->stopNoticed) {
          run->stopNoticed = true;
          run->display->Clear();
          if (!g_quiet && !g_json) std::cerr << "Stopping..." << std::endl;
        }
      } else {
        run->display->Tick();
      }
      break;
    default:
      break;
  }
  return 0;
}

ProgressDisplay::Mode DisplayMode() {
  // No display in JSON or quiet mode, so no bar or progress lines mix with the other output.
  if (g_quiet || g_json) return ProgressDisplay::Mode::Quiet;
  // A redrawn bar needs a terminal; redirected standard error gets occasional lines instead.
  return StderrIsTerminal() ? ProgressDisplay::Mode::Bar : ProgressDisplay::Mode::Lines;
}

// The size of the set file a backup is writing: the newest "NAME_*.twa" in
// the destination folder that the profile did not list before the run.
class SetFileWatcher {
 public:
  SetFileWatcher(fs::path folder, std::string stem, std::set<std::string> known)
      : m_folder(std::move(folder)), m_stem(std::move(stem)), m_known(std::move(known)) {}

  // Until a new set file is found the folder is scanned at most once a second; after that the same
  // file is kept and only its size is read.
  std::optional<uint64_t> Bytes() {
    std::error_code ec;
    if (m_file.empty()) {
      auto now = std::chrono::steady_clock::now();
      if (now - m_lastScan < std::chrono::seconds(1)) return std::nullopt;
      m_lastScan = now;
      fs::file_time_type newest{};
      for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The name must begin with the stem, the profile name and an underscore, and end in .twa.
        if (name.rfind(m_stem, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".twa") continue;
        // Set files the profile already recorded are compared by full path string, so they never
        // count as the new file.
        if (m_known.count(it->path().string())) continue;
        auto time = it->last_write_time(ec);
        // Among the new candidates the one with the latest last-write time wins.
        if (!ec && (m_file.empty() || time > newest)) {
          newest = time;
          m_file = it->path();
        }
      }
      if (m_file.empty()) return std::nullopt;
    }
    uint64_t size = fs::file_size(m_file, ec);
    // A size that cannot be read gives no sample rather than a false 0.
    if (ec) return std::nullopt;
    return size;
  }

 private:
  fs::path m_folder;
  std::string m_stem;
  std::set<std::string> m_known;
  fs::path m_file;
  std::chrono::steady_clock::time_point m_lastScan{};
};

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The set files a restore of setPath mainly reads: the set itself and, for an
// incremental or differential set, the full set of its chain.
uint64_t ArchiveBytes(const std::string& setPath) {
  uint64_t total = FileSize(setPath);
  fs::path path(setPath);
  std::string name = path.filename().string();
  for (const char* kind : {"_inc_c", "_diff_c"}) {
    size_t at = name.rfind(kind);
    size_t set = name.rfind("_s");
    // A name without the kind, or whose last _s comes before it, adds nothing.
    if (at == std::string::npos || set == std::string::npos || set < at) continue;
    // For example home_inc_c3_s2.twa becomes home_full_c3_s1.twa in the same folder: the text
    // before the kind, _full_c, the number between kind and _s, then _s1.twa.
    std::string full = name.substr(0, at) + "_full_c" + name.substr(at + std::string(kind).size(), set - at - std::string(kind).size()) + "_s1.twa";
    total += FileSize((path.parent_path() / full).string());
    break;
  }
  return total;
}

void OnWarning(const char16_t* text, void*) {
  // g_display is set only while RunWithDisplay runs, so warnings outside a run are just printed.
  if (g_display) g_display->Clear();
  std::cerr << U8(text) << std::endl;
  if (g_json) EmitJson("warning", {{"text", U8(text)}});
}

// Runs one engine call with a display; returns the engine's result.
int32_t RunWithDisplay(ProgressDisplay& display, const char* task,
                       const std::function<int32_t(EngineCallback, void*)>& call, bool& stopNoticed) {
  RunContext context{&display, task};
  // g_display is set before the call and cleared after Finish, so OnWarning uses the display only
  // while it exists.
  g_display = &display;
  InstallStopHandler();
  int32_t result = call(OnEngineMessage, &context);
  display.Finish();
  g_display = nullptr;
  // A stop requested after the engine's last stop query still counts as stopped.
  stopNoticed = context.stopNoticed || StopRequested();
  return result;
}

}  // namespace

void InstallWarningHandler() { SetEngineMessageBoxHandler(OnWarning, nullptr); }

namespace {

// The closing line and exit code of a backup or restore run.
struct RunTexts {
  const char* command;
  const char* succeeded;
  const char* stopped;
  const char* failed;
};

int ReportOutcome(int32_t result, bool stopped, bool quiet, const RunTexts& texts) {
  // A nonzero result is success whatever the stop state; a zero result is a stop or a failure.
  const char* outcome = result ? "succeeded" : stopped ? "stopped" : "failed";
  const int code = result ? kSuccess : stopped ? StoppedExitCode() : kFailure;
  if (g_json) {
    EmitJson("result", {{"command", texts.command}, {"outcome", outcome}, {"exit_code", code},
                        {"text", result ? texts.succeeded : stopped ? texts.stopped : texts.failed}});
  } else if (result) {
    if (!quiet) std::cout << texts.succeeded << std::endl;
  }
  // The stop or failure sentence goes to standard error even with --quiet or --json.
  if (!result) std::cerr << (stopped ? texts.stopped : texts.failed) << std::endl;
  return code;
}

}  // namespace

int BackupCommand(const PellumFunctions& engine, const std::string& name, bool quiet, bool scheduled) {
  auto record = LoadProfileRecord(engine, name);
  if (!record) return kFailure;
  std::set<std::string> known;
  // The set files recorded before the run, so the watcher can tell the one this backup is writing.
  for (const auto& point : ListTimePoints(engine, U16(name))) known.insert(U8(point.setPath));
  SetFileWatcher watcher(U8(FromSlot(record->destination)), name + "_", std::move(known));
  ProgressDisplay display(DisplayMode(), "backup",
                          [&watcher](int) { return watcher.Bytes(); }, "written");
  std::u16string wideName = U16(name);
  bool stopped = false;
  int32_t result = RunWithDisplay(
      display, "backup", [&](EngineCallback callback, void* context) { return engine.RunBackup(wideName.c_str(), callback, context); },
      stopped);
  // Only a scheduled run that did not succeed sends a notification; whether it was delivered does
  // not change the exit code.
  if (!result && scheduled)
    NotifyDesktop("Tarnwell: the scheduled backup of " + name + (stopped ? " was stopped" : " failed"),
                  stopped ? "The run was stopped before it finished; nothing was recorded."
                          : "Run \"tarnwell-cli show " + name + "\" for the error.");
  return ReportOutcome(result, stopped, quiet,
                       {"backup", "Backup completes successfully!", "User aborts the backup process!", "Backup fails!"});
}

int RestoreCommand(const PellumFunctions& engine, const RestoreArgs& args, bool quiet) {
  if (!LoadProfileRecord(engine, args.name)) return kFailure;
  std::u16string wideName = U16(args.name);
  std::u16string setPath;
  if (args.setPath) {
    // A relative path is made absolute; an absolute one is passed on exactly
    // as given, since the engine compares it with the recorded path.
    setPath = U16(!args.setPath->empty() && (*args.setPath)[0] == '/' ? *args.setPath
                                                                      : AbsolutePath(*args.setPath));
  } else if (!ChooseTimePoint(engine, args.name, args.latest ? std::nullopt : args.point, setPath)) {
    return kFailure;
  }
  std::u16string destination;
  // --in-place leaves destination empty, which is passed to the engine as an empty string.
  if (args.to) {
    // The engine restores into an existing folder only; like the program's
    // folder dialog, the command line creates a missing one.
    const std::string folder = AbsolutePath(*args.to);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Both a creation error and a path that exists but is no folder end here, before the engine is
    // called.
    if (ec || !fs::is_directory(folder)) {
      Complain("Cannot create the restore folder " + folder + (ec ? ": " + ec.message() : "."));
      return kFailure;
    }
    destination = U16(folder);
  }

  const uint64_t archiveBytes = ArchiveBytes(U8(setPath));
  ProgressDisplay display(
      DisplayMode(), "restore",
      [archiveBytes](int percent) -> std::optional<uint64_t> {
        // The first tenth of a restore is shown as reading nothing; the rest spreads archiveBytes
        // linearly: with 900 MB, 55% gives 900 × 45 / 90 = 450 MB.
        if (percent <= 10) return 0;
        return static_cast<uint64_t>(static_cast<double>(archiveBytes) * (percent - 10) / 90.0);
      },
      "read (estimated)");
  // --include: only the chosen items, through the same restore.
  std::vector<std::u16string> includes;
  // The paths are converted first and pointers taken in a second loop; taking c_str() while
  // includes still grows could leave pointers into moved strings.
  for (const auto& path : args.includes) includes.push_back(RecordedPath(path));
  std::vector<const char16_t*> chosen;
  for (const auto& path : includes) chosen.push_back(path.c_str());
  bool stopped = false;
  int32_t result = RunWithDisplay(
      display, "restore",
      [&](EngineCallback callback, void* context) {
        // Without --include the whole time point goes through RunRestore; otherwise
        // RunRestoreSelection gets the chosen paths and their count.
        if (chosen.empty())
          return engine.RunRestore(wideName.c_str(), setPath.c_str(), destination.c_str(), callback, context);
        return engine.RunRestoreSelection(wideName.c_str(), setPath.c_str(), destination.c_str(), chosen.data(),
                                          static_cast<int32_t>(chosen.size()), callback, context);
      },
      stopped);
  return ReportOutcome(result, stopped, quiet,
                       {"restore", "Restore completes successfully!", "User aborts the Restore process!", "Restore fails!"});
}

}  // namespace tarnwell_cli
