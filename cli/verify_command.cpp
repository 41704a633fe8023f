// verify: checks set files with the engine's own set file reader (linked in
// statically from the engine's verification module); writes nothing.
#include <iostream>

#include "archive/verify.h"
#include "commands.h"
#include "progress.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

struct Tally {
  int sound = 0, damaged = 0, missing = 0, chainErrors = 0;
  bool Sound() const { return damaged == 0 && missing == 0 && chainErrors == 0; }
};

std::string Size(uint64_t bytes) {
  std::string rate = FormatRate(static_cast<double>(bytes));
  return rate.substr(0, rate.size() - 2);  // "3.4 MiB/s" -> "3.4 MiB"
}

void CheckOne(const std::u16string& path, Tally& tally) {
  pellum::SetFileReport report;
  pellum::VerifySetFile(path, report);
  if (report.Sound()) {
    ++tally.sound;
    if (!g_quiet)
      std::cout << "sound    " << U8(path) << "  (" << report.entries << " entries: " << report.files
                << " files, " << report.folders << " folders; " << Size(report.contentBytes)
                << " of content checked; "
                << (report.seal == pellum::SealVerdict::Sound ? "sealed" : "unsealed") << ")\n";
    return;
  }
  ++tally.damaged;
  std::cout << "DAMAGED  " << U8(path) << (report.readable ? "" : "  (not readable as a backup set)") << '\n';
  for (const auto& damage : report.damage)
    std::cout << "    " << (damage.entry.empty() ? std::string("(set file)") : U8(damage.entry)) << ": "
              << U8(damage.text) << '\n';
}

bool NamesSetFile(const std::string& target) {
  return target.find('/') != std::string::npos ||
         (target.size() > 4 && target.compare(target.size() - 4, 4, ".twa") == 0);
}

int Summary(const Tally& tally) {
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
  if (args.all) {
    std::vector<pellum::VersionChain> chains;
    if (!pellum::ReadProfileChains(wideName, chains, errorText)) {
      Complain(U8(errorText));
      return kFailure;
    }
    size_t total = 0;
    for (const auto& chain : chains) total += chain.size();
    if (total == 0) {
      Complain("The profile does not contain any time point that can be restored!");
      return kFailure;
    }
    for (size_t c = 0; c < chains.size(); ++c)
      for (const auto& path : chains[c]) {
        if (pellum::platform::PathExists(path)) {
          CheckOne(path, tally);
        } else {
          ++tally.missing;
          std::cout << "MISSING  " << U8(path) << "  (chain " << (c + 1) << " is incomplete)\n";
        }
      }
    return Summary(tally);
  }
  auto points = ListTimePoints(engine, wideName);
  if (points.empty()) {
    Complain("The profile does not contain any time point that can be restored!");
    return kFailure;
  }
  size_t index = args.point ? static_cast<size_t>(*args.point) : points.size();
  if (index < 1 || index > points.size()) {
    Complain("The profile " + name + " has no time point " + std::to_string(index) + " (it has " +
             std::to_string(points.size()) + ").");
    return kFailure;
  }
  const std::u16string& setPath = points[index - 1].setPath;
  std::vector<std::u16string> sets;
  if (!pellum::ResolveTimePointSets(wideName, setPath, sets, errorText)) {
    ++tally.chainErrors;
    std::cout << "Time point " << index << " (" << U8(setPath) << ") cannot be restored: " << U8(errorText)
              << '\n';
    // Still check what is there, so the report says as much as it can.
    if (pellum::platform::PathExists(setPath)) CheckOne(setPath, tally);
    return Summary(tally);
  }
  if (!g_quiet) std::cout << "Time point " << index << " needs " << sets.size() << " set file(s).\n";
  for (const auto& path : sets) CheckOne(path, tally);
  return Summary(tally);
}

}  // namespace

int VerifyCommand(const PellumFunctions& engine, const VerifyArgs& args, bool) {
  const bool profileMode = args.point || args.all || (args.targets.size() == 1 && !NamesSetFile(args.targets[0]));
  if (profileMode) {
    if (args.targets.size() != 1 || NamesSetFile(args.targets[0])) {
      Complain("--point and --all take exactly one profile name.");
      return kUsage;
    }
    return VerifyProfile(engine, args);
  }
  Tally tally;
  for (const auto& target : args.targets) CheckOne(U16(target), tally);
  return Summary(tally);
}

}  // namespace tarnwell_cli
