// verify: checks set files with the engine's own set file checks (its
// VerifySetFile, ListSetChains and ResolveTimePoint exports); writes nothing.
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "json_output.h"
#include "progress.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

// Counts for one run: set files checked and found sound or damaged, set files of a chain absent
// from disk, and time points whose chain could not be resolved; any of the last three makes the
// run fail.
struct Tally {
  int sound = 0, damaged = 0, missing = 0, chainErrors = 0;
  bool Sound() const { return damaged == 0 && missing == 0 && chainErrors == 0; }
};

std::string Size(uint64_t bytes) {
  std::string rate = FormatRate(static_cast<double>(bytes));
  // Relies on FormatRate ending its text with a two-character rate suffix.
  return rate.substr(0, rate.size() - 2);  // "3.4 MiB/s" -> "3.4 MiB"
}

struct Damage {
  std::u16string entry, text;
};

bool Exists(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::exists(U8(path), ec);
}

// Collects the error text a further export sends.
int32_t KeepErrorText(int32_t message, void* value, void* context) {
  // Every message reaches this callback, but only MSG_ERROR_TEXT is kept, replacing any earlier
  // text; 0 is always returned.
  if (message == MSG_ERROR_TEXT) *static_cast<std::u16string*>(context) = static_cast<const char16_t*>(value);
  return 0;
}

std::vector<std::u16string> SlotTexts(const PellumSlot* slots, int32_t count) {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < count; ++i) texts.push_back(FromSlot(slots[i]));
  return texts;
}

// Verifies one set file through the engine, collecting each damage report (entry path and text)
// through the callback, then prints or emits the result; a set counts as sound only when it is
// readable and no damage was reported.
void CheckOne(const PellumFunctions& engine, const std::u16string& path, Tally& tally) {
  PellumSetReport report{};
  std::vector<Damage> damage;
  engine.VerifySetFile(
      path.c_str(), &report,
      [](const char16_t* entry, const char16_t* text, void* context) {
        static_cast<std::vector<Damage>*>(context)->push_back({entry, text});
      },
      &damage);
  if (g_json) {
    nlohmann::json found = nlohmann::json::array();
    for (const auto& item : damage) found.push_back({{"entry", U8(item.entry)}, {"text", U8(item.text)}});
    const bool sound = report.readable && damage.empty();
    EmitJson("set", {{"path", U8(path)},
                     {"status", sound ? "sound" : "damaged"},
                     {"readable", report.readable != 0},
                     {"entries", report.entries},
                     {"files", report.files},
                     {"folders", report.folders},
                     {"content_bytes", report.contentBytes},
                     {"damage", found}});
    ++(sound ? tally.sound : tally.damaged);
    return;
  }
  if (report.readable && damage.empty()) {
    ++tally.sound;
    if (!g_quiet)
      std::cout << "sound    " << U8(path) << "  (" << report.entries << " entries: " << report.files
                << " files, " << report.folders << " folders; " << Size(report.contentBytes)
                << " of content checked)\n";
    return;
  }
  ++tally.damaged;
  std::cout << "DAMAGED  " << U8(path) << (report.readable ? "" : "  (not readable as a backup set)") << '\n';
  for (const auto& item : damage)
    std::cout << "    " << (item.entry.empty() ? std::string("(set file)") : U8(item.entry)) << ": "
              << U8(item.text) << '\n';
}

// A target is a set file when it contains a slash or ends in ".twa" with at least one character
// before it: "a.twa" is a set file, while ".twa" is read as a profile name.
bool NamesSetFile(const std::string& target) {
  return target.find('/') != std::string::npos ||
         (target.size() > 4 && target.compare(target.size() - 4, 4, ".twa") == 0);
}

int Summary(const Tally& tally) {
  if (g_json) {
    EmitJson("result", {{"command", "verify"},
                        {"outcome", tally.Sound() ? "succeeded" : "failed"},
                        {"exit_code", tally.Sound() ? kSuccess : kFailure},
                        {"sound", tally.sound},
                        {"damaged", tally.damaged},
                        {"missing", tally.missing},
                        {"incomplete_chains", tally.chainErrors}});
    // kSuccess only when nothing was damaged, missing or unresolved, so a run that checked no set
    // at all also succeeds.
    return tally.Sound() ? kSuccess : kFailure;
  }
  std::cout << "Checked " << (tally.sound + tally.damaged) << " set file(s): " << tally.sound << " sound, "
            << tally.damaged << " damaged";
  if (tally.missing) std::cout << ", " << tally.missing << " missing";
  if (tally.chainErrors) std::cout << ", " << tally.chainErrors << " incomplete chain(s)";
  std::cout << ".\n";
  std::cout.flush();
  return tally.Sound() ? kSuccess : kFailure;
}

int VerifyProfile(const PellumFunctions& engine, const VerifyArgs& args) {
  const std::string& name = args.targets.front();
  if (!LoadProfileRecord(engine, name)) return kFailure;
  const std::u16string wideName = U16(name);
  Tally tally;
  std::u16string errorText;
  auto slots = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
  if (args.all) {
    std::vector<int32_t> chains(PELLUM_MAX_SLOTS);
    // Fills slots with every set path of the profile and, at the same index, chains with the chain
    // number of each; a negative result is an error whose text KeepErrorText caught.
    const int32_t total = engine.ListSetChains(wideName.c_str(), slots.get(), chains.data(), KeepErrorText, &errorText);
    if (total < 0) {
      Complain(U8(errorText));
      return kFailure;
    }
    if (total == 0) {
      Complain("The profile does not contain any time point that can be restored!");
      return kFailure;
    }
    const std::vector<std::u16string> paths = SlotTexts(slots.get(), total);
    for (int32_t i = 0; i < total; ++i) {
      // A listed set that is absent on disk is counted as missing rather than checked, and its
      // chain is reported incomplete.
      if (Exists(paths[i])) {
        CheckOne(engine, paths[i], tally);
      } else {
        ++tally.missing;
        if (g_json)
          EmitJson("set", {{"path", U8(paths[i])}, {"status", "missing"}, {"chain", chains[i]}});
        else
          std::cout << "MISSING  " << U8(paths[i]) << "  (chain " << chains[i] << " is incomplete)\n";
      }
    }
    return Summary(tally);
  }
  auto points = ListTimePoints(engine, wideName);
  if (points.empty()) {
    Complain("The profile does not contain any time point that can be restored!");
    return kFailure;
  }
  // Time points are numbered from 1; without --point the last listed one is verified, e.g. index 5
  // when there are 5 points.
  size_t index = args.point ? static_cast<size_t>(*args.point) : points.size();
  if (index < 1 || index > points.size()) {
    Complain("The profile " + name + " has no time point " + std::to_string(index) + " (it has " +
             std::to_string(points.size()) + ").");
    return kFailure;
  }
  const std::u16string& setPath = points[index - 1].setPath;
  // Fills slots with the set files the point needs and returns how many; a count of 0 is treated
  // below as an unrestorable point, with errorText holding the reason.
  const int32_t count = engine.ResolveTimePoint(wideName.c_str(), setPath.c_str(), slots.get(), KeepErrorText, &errorText);
  const std::vector<std::u16string> sets = SlotTexts(slots.get(), count);
  if (count == 0) {
    ++tally.chainErrors;
    if (g_json)
      EmitJson("chain", {{"point", index}, {"set", U8(setPath)}, {"status", "incomplete"}, {"text", U8(errorText)}});
    else
      std::cout << "Time point " << index << " (" << U8(setPath) << ") cannot be restored: " << U8(errorText)
              << '\n';
    // Still check what is there, so the report says as much as it can.
    if (Exists(setPath)) CheckOne(engine, setPath, tally);
    return Summary(tally);
  }
  if (!g_quiet && !g_json) std::cout << "Time point " << index << " needs " << sets.size() << " set file(s).\n";
  for (const auto& path : sets) CheckOne(engine, path, tally);
  return Summary(tally);
}

}  // namespace

int VerifyCommand(const PellumFunctions& engine, const VerifyArgs& args, bool) {
  // Profile mode is chosen by --point, by --all, or by a single target that does not look like a
  // set file; several targets without those options are always read as set files.
  const bool profileMode = args.point || args.all || (args.targets.size() == 1 && !NamesSetFile(args.targets[0]));
  if (profileMode) {
    // With --point or --all the single target must be a profile name, so a second target or one
    // that looks like a set file is a usage error.
    if (args.targets.size() != 1 || NamesSetFile(args.targets[0])) {
      Complain("--point and --all take exactly one profile name.");
      return kUsage;
    }
    return VerifyProfile(engine, args);
  }
  Tally tally;
  // Unlike profile mode there is no existence check here, so a missing path is left to
  // VerifySetFile and reported through CheckOne.
  for (const auto& target : args.targets) CheckOne(engine, U16(target), tally);
  return Summary(tally);
}

}  // namespace tarnwell_cli
