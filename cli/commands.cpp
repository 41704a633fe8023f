// Profile subcommands: profiles, show, save, delete, timepoints.
#include "commands.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "extras.h"
#include "json_output.h"
#include "schedule.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

// Returns null for a method code it does not know, so callers can print the raw number instead.
const char* MethodName(int32_t method) {
  switch (method) {
    case PELLUM_METHOD_FULL: return "full";
    case PELLUM_METHOD_INCREMENTAL: return "incremental";
    case PELLUM_METHOD_DIFFERENTIAL: return "differential";
    default: return nullptr;
  }
}

// An unknown level is shown by its number, for example 6 gives "deflate level 6".
std::string LevelName(int32_t level) {
  switch (level) {
    case PELLUM_LEVEL_NONE: return "none";
    case PELLUM_LEVEL_NORMAL: return "normal";
    case PELLUM_LEVEL_HIGH: return "high";
    case PELLUM_LEVEL_MAX: return "max";
    default: return "deflate level " + std::to_string(level);
  }
}

std::string Trimmed(const std::string& text) {
  // Every byte up to the space is blank (tabs, newlines and other controls too); taking unsigned
  // char keeps UTF-8 bytes above 0x7F from counting as blank.
  auto blank = [](unsigned char c) { return c <= ' '; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  // A text of only blanks leaves first at the end and last at the start, so the test below returns
  // an empty string.
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  // The four-iterator std::equal is false when the lengths differ; only a to z are folded, so
  // "/Data" matches "/data" but non-ASCII letters must match exactly.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    return up(x) == up(y);
  });
}

nlohmann::json TimePointsJson(const std::vector<TimePoint>& points) {
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < points.size(); ++i) {
    // "number" is 1-based, the value --point takes; "missing" is true when the set file has no
    // time.
    nlohmann::json point = {{"number", i + 1}, {"set", U8(points[i].setPath)}, {"missing", points[i].time.empty()}};
    // A missing point gets JSON null; a time the engine gave in an unexpected form becomes an
    // empty string through IsoFromEngineTime.
    point["time"] = points[i].time.empty() ? nullptr : nlohmann::json(IsoFromEngineTime(U8(points[i].time)));
    list.push_back(point);
  }
  return list;
}

// One tab-separated line per point (number, time or "missing", set path), each prefixed by indent.
void PrintTimePoints(const std::vector<TimePoint>& points, const char* indent) {
  for (size_t i = 0; i < points.size(); ++i)
    std::cout << indent << (i + 1) << '\t' << (points[i].time.empty() ? "missing" : U8(points[i].time))
              << '\t' << U8(points[i].setPath) << '\n';
}

// The engine's text of why this thread's last LoadProfile, SaveProfile or
// DeleteProfile failed (missing, damaged, in use by a run); fallback when it
// has none.
std::string ProfileErrorText(const PellumFunctions& engine, const std::string& fallback) {
  // LastProfileError fills this slot for the calling thread's last failed profile call.
  PellumSlot text;
  return engine.LastProfileError(&text) ? U8(FromSlot(text)) : fallback;
}

// A refused save or delete: the engine's text (e.g. R40 while a run holds
// the profile), and with --json the failed result.
int ProfileCallFailed(const PellumFunctions& engine, const char* command, const std::string& fallback) {
  // The error goes to standard error first; the "result" event follows it only with --json.
  Complain(ProfileErrorText(engine, fallback));
  if (g_json) EmitJson("result", {{"command", command}, {"outcome", "failed"}, {"exit_code", kFailure}});
  return kFailure;
}

}  // namespace

// Set from --quiet; only success messages and summaries check it, never errors.
bool g_quiet = false;

void Complain(const std::string& text) {
  // endl flushes, so the complaint is not held back behind later output.
  std::cerr << "tarnwell-cli: " << text << std::endl;
  if (g_json) EmitJson("error", {{"text", text}});
}

// The record is handed to the caller; on failure the engine's reason (or the fallback) has already
// been reported.
std::unique_ptr<ProfileExchange> LoadProfileRecord(const PellumFunctions& engine, const std::string& name) {
  auto record = std::make_unique<ProfileExchange>();
  if (!engine.LoadProfile(U16(name).c_str(), record.get())) {
    Complain(ProfileErrorText(engine, "Fail to load profile " + name + "!"));
    return nullptr;
  }
  return record;
}

bool ChooseTimePoint(const PellumFunctions& engine, const std::string& name, std::optional<int> point,
                     std::u16string& setPath) {
  // The points are listed in the engine's order, and that same order gives --point its meaning.
  auto points = ListTimePoints(engine, U16(name));
  if (points.empty()) {
    Complain("The profile does not contain any time point that can be restored!");
    return false;
  }
  // Without --point the last listed point is taken: with 3 points the index is 3 and points[2] is
  // used; --point 0 or 4 is refused below.
  const size_t index = point ? static_cast<size_t>(*point) : points.size();
  if (index < 1 || index > points.size()) {
    Complain("The profile " + name + " has no time point " + std::to_string(index) + " (it has " +
             std::to_string(points.size()) + ").");
    return false;
  }
  // Converts the 1-based choice into the vector's 0-based index.
  setPath = points[index - 1].setPath;
  return true;
}

std::u16string RecordedPath(const std::string& path) {
  // A path that starts with '/' is kept as given; anything else, such as "docs/a", goes through
  // AbsolutePath.
  return U16(!path.empty() && path[0] == '/' ? path : AbsolutePath(path));
}

int32_t PrintEngineError(int32_t message, void* value, void*) {
  // Every other engine message is ignored; the handler returns 0 in every case.
  if (message != MSG_ERROR_TEXT) return 0;
  const std::string text = U8(static_cast<const char16_t*>(value));
  std::cerr << text << std::endl;
  if (g_json) EmitJson("error", {{"text", text}});
  return 0;
}

void RunResultJson(const char* command, int exitCode, int64_t count) {
  nlohmann::json fields = {{"command", command},
                           {"outcome", exitCode == kSuccess ? "succeeded" : "failed"},
                           {"exit_code", exitCode}};
  // "count" is added only on success, so a failed listing never reports a partial number.
  if (exitCode == kSuccess) fields["count"] = count;
  EmitJson("result", fields);
}

int ListProfilesCommand(const PellumFunctions& engine) {
  // The engine writes into a buffer of PELLUM_MAX_SLOTS names.
  std::vector<PellumSlot> names(PELLUM_MAX_SLOTS);
  // The clamp turns a negative (failed) result into an empty list and never reads past the buffer.
  int32_t count = std::clamp<int32_t>(engine.ListProfiles(names.data()), 0, PELLUM_MAX_SLOTS);
  std::vector<std::string> sorted;
  for (int32_t i = 0; i < count; ++i) sorted.push_back(U8(FromSlot(names[i])));
  // Names are sorted byte-wise for both outputs, not kept in the engine's order.
  std::sort(sorted.begin(), sorted.end());
  if (g_json) {
    EmitJson("profiles", {{"names", sorted}});
    return kSuccess;
  }
  for (const auto& name : sorted) std::cout << name << '\n';
  return kSuccess;
}

int ShowCommand(const PellumFunctions& engine, const std::string& name) {
  // If the load fails, the reason has already been said and nothing else is printed.
  auto record = LoadProfileRecord(engine, name);
  if (!record) return kFailure;
  // Null here means an unknown method: JSON writes "unknown", and the text output adds the raw
  // code.
  const char* method = MethodName(record->method);
  // sourceCount comes from the engine's record, so it is clamped before it indexes sources.
  int32_t count = std::clamp<int32_t>(record->sourceCount, 0, PELLUM_MAX_SLOTS);
  // The points are read once, before the branch, so both outputs show the same list.
  auto points = ListTimePoints(engine, U16(name));
  if (g_json) {
    std::vector<std::string> sources;
    for (int32_t i = 0; i < count; ++i) sources.push_back(U8(FromSlot(record->sources[i])));
    EmitJson("profile", {{"name", name},
                         {"method", method ? method : "unknown"},
                         {"sources", sources},
                         {"destination", U8(FromSlot(record->destination))},
                         {"level", LevelName(record->compressionLevel)},
                         {"margin_gb", record->freeSpaceMargin},
                         {"time_points", TimePointsJson(points)},
                         {"schedule", ScheduleJson(engine, name)},
                         {"excludes", ReadExcludes(engine, name)},
                         {"last_run", LastRunJson(engine, name)},
                         {"offsite", OffsiteOf(engine, name)}});
    return kSuccess;
  }
  std::cout << "Name:        " << name << '\n'
            << "Method:      " << (method ? method : ("unknown (" + std::to_string(record->method) + ")"))
            << '\n';
  // Only the first source carries the label; the rest are indented to line up under it.
  for (int32_t i = 0; i < count; ++i)
    std::cout << (i == 0 ? "Sources:     " : "             ") << U8(FromSlot(record->sources[i])) << '\n';
  if (count == 0) std::cout << "Sources:     (none)\n";
  std::cout << "Destination: " << U8(FromSlot(record->destination)) << '\n'
            << "Level:       " << LevelName(record->compressionLevel) << '\n'
            << "Margin:      " << record->freeSpaceMargin << " GB\n";
  const auto excludes = ReadExcludes(engine, name);
  // Same layout as the sources: the label once, then aligned continuation lines.
  for (size_t i = 0; i < excludes.size(); ++i) std::cout << (i == 0 ? "Excludes:    " : "             ") << excludes[i] << '\n';
  if (excludes.empty()) std::cout << "Excludes:    (none)\n";
  PrintSchedule(engine, name);
  PrintLastRun(engine, name);
  const std::string offsite = OffsiteOf(engine, name);
  std::cout << "Offsite:     " << (offsite.empty() ? "(none)" : offsite) << '\n';
  std::cout << "Time points: " << points.size() << '\n';
  PrintTimePoints(points, "  ");
  return kSuccess;
}

int SaveCommand(const PellumFunctions& engine, const SaveArgs& args) {
  // The checks run in this order and stop at the first failure with kUsage, before anything is
  // written.
  if (Trimmed(args.name).empty()) {
    Complain("Backup name is empty!");
    return kUsage;
  }
  if (args.sources.empty()) {
    Complain("Backup source list is empty!");
    return kUsage;
  }
  if (Trimmed(args.destination).empty()) {
    Complain("Backup destination directory is empty!");
    return kUsage;
  }
  // Checked before the loop, because the loop fills sources[added.size()] and relies on the count
  // fitting.
  if (args.sources.size() > PELLUM_MAX_SLOTS) {
    Complain("A profile holds at most " + std::to_string(PELLUM_MAX_SLOTS) + " sources.");
    return kUsage;
  }
  auto record = std::make_unique<ProfileExchange>();
  // Any method text other than "full" or "incremental" is stored as differential.
  record->method = args.method == "full" ? PELLUM_METHOD_FULL
                   : args.method == "incremental" ? PELLUM_METHOD_INCREMENTAL
                                                  : PELLUM_METHOD_DIFFERENTIAL;
  std::vector<std::string> added;
  for (const auto& source : args.sources) {
    // Sources are made absolute before comparing, so "a" and "./a" given from the same folder
    // count as duplicates.
    std::string path = AbsolutePath(source);
    for (const auto& earlier : added)
      if (SameIgnoringAsciiCase(earlier, path)) {
        Complain(path + " already exists in backup source list!");
        return kUsage;
      }
    // added.size() is the next free slot, because a source is appended only after it has been
    // stored.
    if (!ToSlot(record->sources[added.size()], U16(path))) {
      Complain("The path " + path + " is too long for a profile (at most 259 UTF-16 units).");
      return kUsage;
    }
    added.push_back(path);
  }
  record->sourceCount = static_cast<int32_t>(added.size());
  std::string destination = AbsolutePath(args.destination);
  if (!ToSlot(record->destination, U16(destination))) {
    Complain("The path " + destination + " is too long for a profile (at most 259 UTF-16 units).");
    return kUsage;
  }
  // Any level text other than none, high or max is stored as normal.
  record->compressionLevel = args.level == "none"   ? PELLUM_LEVEL_NONE
                             : args.level == "high" ? PELLUM_LEVEL_HIGH
                             : args.level == "max"  ? PELLUM_LEVEL_MAX
                                                    : PELLUM_LEVEL_NORMAL;
  record->freeSpaceMargin = args.margin;
  // The patterns first: a refused pattern leaves the profile as it was.
  if (!WriteExcludes(engine, args.name, args.excludes)) return kUsage;
  if (!engine.SaveProfile(U16(args.name).c_str(), record.get()))
    return ProfileCallFailed(engine, "save", "Fail to save profile " + args.name + "!");
  // Offsite is touched only when one of the two options was given; --no-offsite wins and sends an
  // empty remote, which drops it.
  if ((args.offsite || args.noOffsite) &&
      !SaveOffsite(engine, args.name, args.noOffsite ? std::u16string() : U16(*args.offsite)))
    return kFailure;
  if (g_json) EmitJson("result", {{"command", "save"}, {"outcome", "succeeded"}, {"exit_code", kSuccess}});
  else if (!g_quiet) std::cout << "Save profile " << args.name << " successfully!\n";
  return kSuccess;
}

int DeleteCommand(const PellumFunctions& engine, const std::string& name) {
  // The schedule is removed only after the engine has deleted the profile; a refused delete leaves
  // both in place.
  if (!engine.DeleteProfile(U16(name).c_str()))
    return ProfileCallFailed(engine, "delete", "Fail to delete profile " + name + "!");
  // The schedule's removal result is not checked, and success is reported regardless.
  RemoveSchedule(engine, name);
  if (g_json) EmitJson("result", {{"command", "delete"}, {"outcome", "succeeded"}, {"exit_code", kSuccess}});
  else if (!g_quiet) std::cout << "Delete profile " << name << " successfully!\n";
  return kSuccess;
}

int TimePointsCommand(const PellumFunctions& engine, const std::string& name) {
  // The record is loaded only so that a missing or damaged profile is reported; it is then
  // discarded.
  if (!LoadProfileRecord(engine, name)) return kFailure;
  auto points = ListTimePoints(engine, U16(name));
  if (g_json) {
    // With --json each point is its own "timepoint" line, and no "result" event follows.
    for (const auto& point : TimePointsJson(points)) EmitJson("timepoint", point);
    return kSuccess;
  }
  PrintTimePoints(points, "");
  return kSuccess;
}

}  // namespace tarnwell_cli
