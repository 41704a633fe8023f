// Schedules: a profile's backup run by a systemd user timer. The chosen
// schedule is kept in "<name>.schedule" beside the profile file; the units
// live in $XDG_CONFIG_HOME/systemd/user (~/.config when unset).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pellum/pellum_binding.h"

namespace tarnwell_cli {

struct ScheduleArgs {
  std::string name;
  std::optional<std::string> daily;                // HH:MM
  bool hourly = false;
  std::vector<std::string> weekly;                 // DAY HH:MM
  bool off = false;
};

// What a schedule means, parsed from its options or its kept text.
struct Schedule {
  std::string text;        // "daily 02:30", "hourly", "weekly Mon 02:30"
  std::string onCalendar;  // the timer's OnCalendar= value
  std::string cronFields;  // the five time fields of the equivalent crontab line
};

// Parses "daily HH:MM", "hourly" or "weekly DAY HH:MM"; empty when invalid.
std::optional<Schedule> ParseSchedule(const std::string& text);

int ScheduleCommand(const PellumFunctions& engine, const ScheduleArgs& args);

// The profile's schedule and next run, for show: lines for people, or fields
// of the show event.
void PrintSchedule(const PellumFunctions& engine, const std::string& name);
nlohmann::json ScheduleJson(const PellumFunctions& engine, const std::string& name);

// Turns a profile's schedule off quietly (its profile is being deleted).
int RemoveSchedule(const PellumFunctions& engine, const std::string& name);

}  // namespace tarnwell_cli
