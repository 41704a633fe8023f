// A profile's extras through the engine: the record of its last backup run,
// its exclude patterns, what a backup would store, and retention (prune).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pellum/pellum_binding.h"

namespace tarnwell_cli {

struct PruneArgs {
  std::string name;
  int keepChains = 0;
  bool dryRun = false;
};

// "show": the last run as lines for people, or as the value of "last_run".
void PrintLastRun(const PellumFunctions& engine, const std::string& name);
nlohmann::json LastRunJson(const PellumFunctions& engine, const std::string& name);
// "show": the exclude patterns.
std::vector<std::string> ReadExcludes(const PellumFunctions& engine, const std::string& name);
// "save --exclude": replaces the patterns; false (said on standard error) when refused.
bool WriteExcludes(const PellumFunctions& engine, const std::string& name, const std::vector<std::string>& patterns);

// ls-sources NAME, backup --dry-run: every item a backup would store.
int ListSourcesCommand(const PellumFunctions& engine, const std::string& name);
int PruneCommand(const PellumFunctions& engine, const PruneArgs& args);

}  // namespace tarnwell_cli
