// Recovery subcommands: adopt (take over the set files in a profile's
// destination) and import (create a profile from the copy kept beside the
// sets).
#include <iostream>

#include "commands.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

// Collects the engine's error text of a call.
int32_t KeepErrorText(int32_t message, void* value, void* context) {
  // context must be a std::u16string; each error text replaces the one before.
  if (message == MSG_ERROR_TEXT && value) *static_cast<std::u16string*>(context) = static_cast<const char16_t*>(value);
  return 0;
}

int32_t CollectTimePoint(int32_t, const char16_t* setPath, const char16_t* timeText, void* context) {
  // The time point's number is ignored; the list keeps the order the engine reports them in.
  static_cast<std::vector<TimePoint>*>(context)->push_back({setPath, timeText});
  return 1;
}

}  // namespace

std::vector<TimePoint> ListTimePoints(const PellumFunctions& engine, const std::u16string& name) {
  std::vector<TimePoint> points;
  // The engine's return value is ignored and no error callback is given, so a failure shows only
  // as an empty or shorter list.
  engine.ListEveryTimePoint(name.c_str(), CollectTimePoint, nullptr, &points);
  return points;
}

int AdoptCommand(const PellumFunctions& engine, const std::string& name) {
  std::u16string errorText;
  const int32_t adopted = engine.AdoptSets(U16(name).c_str(), KeepErrorText, &errorText);
  // Only a negative count is a failure; adopting zero set files still succeeds.
  if (adopted < 0) {
    Complain(errorText.empty() ? "Fail to adopt the backup set files of " + name + "!" : U8(errorText));
    return kFailure;
  }
  if (!g_quiet) std::cout << "Adopted " << adopted << " backup set file(s) into profile " << name << ".\n";
  return kSuccess;
}

int ImportCommand(const PellumFunctions& engine, const std::string& source, const std::string& newName) {
  std::u16string errorText;
  const std::u16string name = U16(newName);
  // The source is made absolute before the call; an empty --name is passed as an empty string.
  const int32_t result = engine.ImportProfile(U16(AbsolutePath(source)).c_str(), name.c_str(), KeepErrorText, &errorText);
  // Only a result of 1 counts as success.
  if (result != 1) {
    Complain(errorText.empty() ? "Fail to import a profile from " + source + "!" : U8(errorText));
    return kFailure;
  }
  if (!g_quiet) std::cout << "Import profile from " << source << " successfully!\n";
  return kSuccess;
}

}  // namespace tarnwell_cli
