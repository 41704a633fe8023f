// show's last run and excludes, save --exclude, ls-sources (backup
// --dry-run) and prune: the profile extras the engine keeps beside a profile.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>

#include "commands.h"
#include "extras.h"
#include "json_output.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

// FILETIME (100 ns since 1601) as an ISO 8601 time; empty for 0.
std::string IsoFromFileTime(uint64_t fileTime) {
  // The count of 100 ns intervals from 1601 to 1970; subtracting it and dividing by 10,000,000
  // gives Unix seconds.
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  // Any time before 1970, including 0, gives an empty string rather than a wrapped-around value.
  if (fileTime < kUnixEpoch) return std::string();
  return IsoTime(static_cast<std::time_t>((fileTime - kUnixEpoch) / 10000000ull));
}

// Only 1 and 3 have names of their own; 2 and every unknown code read as "failed".
const char* OutcomeName(int32_t outcome) {
  switch (outcome) {
    case 1: return "succeeded";
    case 3: return "stopped";
    default: return "failed";
  }
}

// Stops at the first NUL or at capacity, whichever comes first, so an unterminated buffer is never
// read past its size.
std::u16string BoundedText(const char16_t* text, size_t capacity) {
  size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  return std::u16string(text, length);
}

// Collects the error text of an engine call.
int32_t KeepErrorText(int32_t message, void* value, void* context) {
  // Each error text overwrites the last, so the final one the engine sends is kept.
  if (message == MSG_ERROR_TEXT && value)
    *static_cast<std::u16string*>(context) = static_cast<const char16_t*>(value);
  return 0;
}

}  // namespace

void PrintLastRun(const PellumFunctions& engine, const std::string& name) {
  // The record lives on the heap, and ReadLastRun fills it in place.
  auto run = std::make_unique<PellumLastRun>();
  // A false result, meaning no record for this profile, prints "none" rather than an error.
  if (!engine.ReadLastRun(U16(name).c_str(), run.get())) {
    std::cout << "Last run:    none\n";
    return;
  }
  std::cout << "Last run:    " << OutcomeName(run->outcome) << " at " << IsoFromFileTime(run->finished) << '\n';
  // The set and its size are shown only for a successful run; outcome 2 shows the error text
  // instead.
  if (run->outcome == 1)
    std::cout << "             " << U8(BoundedText(run->setPath, PELLUM_SLOT_UNITS)) << " (" << run->setBytes
              << " bytes)\n";
  if (run->outcome == 2) std::cout << "             " << U8(BoundedText(run->errorText, 1024)) << '\n';
  // Alarms are printed whatever the outcome, as soon as at least one was counted.
  if (run->alarms > 0)
    std::cout << "             " << run->alarms
              << " file(s) changed content without a new modification time: possible disk corruption\n";
}

nlohmann::json LastRunJson(const PellumFunctions& engine, const std::string& name) {
  auto run = std::make_unique<PellumLastRun>();
  // No record gives JSON null for "last_run".
  if (!engine.ReadLastRun(U16(name).c_str(), run.get())) return nullptr;
  nlohmann::json fields = {{"outcome", OutcomeName(run->outcome)},
                           {"started", IsoFromFileTime(run->started)},
                           {"finished", IsoFromFileTime(run->finished)},
                           {"alarms", run->alarms}};
  if (run->outcome == 1) {
    fields["set"] = U8(BoundedText(run->setPath, PELLUM_SLOT_UNITS));
    fields["set_bytes"] = run->setBytes;
  }
  if (run->outcome == 2) fields["error"] = U8(BoundedText(run->errorText, 1024));
  return fields;
}

std::vector<std::string> ReadExcludes(const PellumFunctions& engine, const std::string& name) {
  std::vector<PellumSlot> slots(PELLUM_MAX_SLOTS);
  // A negative (failed) result becomes an empty list, and the clamp keeps reads inside the buffer.
  const int32_t count = std::clamp<int32_t>(engine.ReadExcludes(U16(name).c_str(), slots.data()), 0, PELLUM_MAX_SLOTS);
  std::vector<std::string> patterns;
  for (int32_t i = 0; i < count; ++i) patterns.push_back(U8(FromSlot(slots[i])));
  return patterns;
}

bool WriteExcludes(const PellumFunctions& engine, const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.size() > PELLUM_MAX_SLOTS) {
    Complain("A profile holds at most " + std::to_string(PELLUM_MAX_SLOTS) + " exclude patterns.");
    return false;
  }
  // At least one slot, so data() points at real storage even when no patterns are given and the
  // count sent is 0.
  std::vector<PellumSlot> slots(std::max<size_t>(patterns.size(), 1));
  for (size_t i = 0; i < patterns.size(); ++i) {
    // Every pattern is checked before the engine call, so a single long pattern leaves the stored
    // patterns unchanged.
    if (!ToSlot(slots[i], U16(patterns[i]))) {
      Complain("The exclude pattern " + patterns[i] + " is too long (at most 259 UTF-16 units).");
      return false;
    }
  }
  std::u16string errorText;
  // KeepErrorText puts the engine's reason into errorText; the generic message is used only when
  // none came.
  if (!engine.WriteExcludes(U16(name).c_str(), slots.data(), static_cast<int32_t>(patterns.size()), KeepErrorText,
                            &errorText)) {
    Complain(errorText.empty() ? "Fail to save the exclude patterns of " + name + "!" : U8(errorText));
    return false;
  }
  return true;
}

int ListSourcesCommand(const PellumFunctions& engine, const std::string& name) {
  if (!LoadProfileRecord(engine, name)) return kFailure;
  // Filled by the item callback; errorText is also the target of KeepErrorText, which treats the
  // context as a u16string.
  struct Listing {
    uint64_t files = 0, folders = 0, bytes = 0;
    std::u16string errorText;
  } listing;
  const int32_t count = engine.ListSourceItems(
      U16(name).c_str(),
      [](const char16_t* path, int32_t isFolder, uint64_t size, void* context) {
        auto* seen = static_cast<Listing*>(context);
        // Folders are counted but add no bytes; only files add their size.
        if (isFolder) {
          ++seen->folders;
        } else {
          ++seen->files;
          seen->bytes += size;
        }
        // Each item appears as soon as it is reported: a JSON "item" line, or the path with "/"
        // after a folder.
        if (g_json)
          EmitJson("item", {{"path", U8(path)}, {"folder", isFolder != 0}, {"bytes", size}});
        else
          std::cout << U8(path) << (isFolder ? "/" : "") << '\n';
      },
      KeepErrorText, &listing);
  // A negative result means the listing failed, though items already printed stay on the output.
  if (count < 0) {
    Complain(listing.errorText.empty() ? "Fail to list the sources of " + name + "!" : U8(listing.errorText));
    return kFailure;
  }
  // The summary goes to standard error in text mode, so standard output holds only item paths.
  if (g_json)
    EmitJson("result", {{"command", "ls-sources"}, {"outcome", "succeeded"}, {"exit_code", kSuccess},
                        {"files", listing.files}, {"folders", listing.folders}, {"bytes", listing.bytes}});
  else if (!g_quiet)
    std::cerr << listing.files << " file(s), " << listing.folders << " folder(s), " << listing.bytes
              << " bytes would be stored." << std::endl;
  return kSuccess;
}

int PruneCommand(const PellumFunctions& engine, const PruneArgs& args) {
  if (!LoadProfileRecord(engine, args.name)) return kFailure;
  std::u16string errorText;
  // The removal callback and the error adapter share one context, so it carries the dry-run flag,
  // the file count and where the error text goes.
  struct Removal {
    bool dryRun;
    uint64_t files = 0;
    std::u16string* errorText;
  } removal{args.dryRun, 0, &errorText};
  // The engine keeps the newest keepChains chains; with the dry-run flag at 1 it only reports what
  // it would remove.
  const int32_t chains = engine.PruneChains(
      U16(args.name).c_str(), args.keepChains, args.dryRun ? 1 : 0,
      [](const char16_t* path, int32_t chain, void* context) {
        auto* seen = static_cast<Removal*>(context);
        ++seen->files;
        if (g_json)
          EmitJson("removed", {{"path", U8(path)}, {"chain", chain}, {"dry_run", seen->dryRun}});
        else
          std::cout << (seen->dryRun ? "would remove  " : "removed  ") << U8(path) << "  (chain " << chain << ")\n";
      },
      [](int32_t message, void* value, void* context) -> int32_t {
        // Unwraps the Removal context to reach errorText before passing the message to
        // KeepErrorText.
        return KeepErrorText(message, value, static_cast<Removal*>(context)->errorText);
      },
      &removal);
  // The return value is the number of chains removed (or that would be); negative means failure.
  if (chains < 0) {
    Complain(errorText.empty() ? "Fail to prune " + args.name + "!" : U8(errorText));
    return kFailure;
  }
  if (g_json)
    EmitJson("result", {{"command", "prune"}, {"outcome", "succeeded"}, {"exit_code", kSuccess},
                        {"chains", chains}, {"files", removal.files}, {"dry_run", args.dryRun}});
  else if (!g_quiet)
    std::cout << (args.dryRun ? "Would remove " : "Removed ") << chains << " chain(s), " << removal.files
              << " file(s); the newest " << args.keepChains << " chain(s) stay." << std::endl;
  return kSuccess;
}

}  // namespace tarnwell_cli
