// schedule: writes, enables and removes the systemd user timer that runs a
// profile's backup, and reports the schedule for show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "json_output.h"
#include "local_clock.h"
#include "schedule.h"
#include "text.h"
#include "tools.h"

namespace tarnwell_cli {
namespace {

namespace fs = std::filesystem;

// Index order is Sunday = 0, which matches cron's day-of-week field; ParseSchedule writes the
// index straight into the crontab line.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

std::string Lower(std::string text) {
  // Only ASCII letters are changed; adding 32 maps 'A'..'Z' onto 'a'..'z'.
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return text;
}

// 0 (Sunday) to 6, from "Mon", "monday" and the like; -1 when unknown.
int DayNumber(const std::string& day) {
  const std::string lower = Lower(day);
  // Both tables are compared in lower case, so "MON", "Mon" and "Monday" all give 1.
  for (int i = 0; i < 7; ++i)
    if (lower == Lower(kDays[i]) || lower == kLongDays[i]) return i;
  return -1;
}

bool ParseClock(const std::string& text, int& hour, int& minute) {
  char tail = 0;
  // Only exactly five characters with ':' at index 2 are accepted. The trailing %c would catch
  // extra text, but the size check already rules that out, so the count must be 2.
  return text.size() == 5 && std::sscanf(text.c_str(), "%2d:%2d%c", &hour, &minute, &tail) == 2 && hour >= 0 &&
         hour <= 23 && minute >= 0 && minute <= 59 && text[2] == ':';
}

// A word of a unit file line: double-quoted, with systemd's escapes for
// backslash, quote, specifier (%) and variable ($) characters.
std::string UnitWord(const std::string& text) {
  // Backslash and quote get a backslash, while % and $ are doubled. For example, 50%"x" becomes
  // "50%%\"x\"".
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    if (c == '%') quoted += '%';
    if (c == '$') quoted += '$';
    quoted += c;
  }
  return quoted + "\"";
}

// Free text of a unit file line: % starts a specifier there too.
std::string UnitText(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped;
}

// A word for a POSIX shell (and so for a crontab line, where % is special).
std::string ShellWord(const std::string& text, bool forCron) {
  // A single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'. In a crontab an unescaped % would end the command, so it gets a backslash there.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else if (c == '%' && forCron) quoted += "\\%";
    else quoted += c;
  }
  return quoted + "'";
}

fs::path UnitFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_CONFIG_HOME counts as unset, and a missing HOME falls back to the current folder.
  fs::path base = config && *config ? fs::path(config) : fs::path(home ? home : ".") / ".config";
  return base / "systemd" / "user";
}

// "tarnwell-backup-<name escaped for a unit name>"; empty when systemd-escape is missing.
std::string UnitBase(const std::string& name) {
  std::string escaped;
  // The trailing line end of systemd-escape's output is stripped so the result can be joined into
  // file and unit names.
  if (RunTool({"systemd-escape", "--", name}, &escaped) != 0) return std::string();
  while (!escaped.empty() && (escaped.back() == '\n' || escaped.back() == '\r')) escaped.pop_back();
  return "tarnwell-backup-" + escaped;
}

std::optional<fs::path> ScheduleFile(const PellumFunctions& engine, const std::string& name) {
  PellumSlot folder{};
  if (!engine.ProfileFolder(&folder)) return std::nullopt;
  // The engine reports no profile folder as nullopt, and callers treat that as having no schedule
  // file.
  return fs::path(U8(FromSlot(folder))) / (name + ".schedule");
}

std::optional<std::string> KeptSchedule(const PellumFunctions& engine, const std::string& name) {
  auto file = ScheduleFile(engine, name);
  if (!file) return std::nullopt;
  std::ifstream in(*file);
  std::string text;
  // Only the first line is read; a missing or empty file yields nullopt.
  if (!in || !std::getline(in, text)) return std::nullopt;
  return text;
}

bool WriteTextFile(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  // When the rename fails, the temporary file is removed and false is returned.
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

// The check succeeds only when systemctl can talk to a running user manager.
bool UserManagerReachable() { return RunTool({"systemctl", "--user", "show-environment"}) == 0; }

std::string ServiceText(const std::string& name) {
  std::ostringstream text;
  text << "[Unit]\n"
       << "Description=Tarnwell backup of profile " << UnitText(name) << "\n\n"
       << "[Service]\n"
       << "Type=oneshot\n"
       << "ExecStart=" << UnitWord(OwnExecutable()) << " --quiet backup --scheduled -- " << UnitWord(name) << "\n";
  // The scheduled run gets the XDG_DATA_HOME of the shell that created the schedule.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    text << "Environment=" << UnitWord(std::string("XDG_DATA_HOME=") + data) << "\n";
  // A backup gives way to everything else on the machine.
  text << "Nice=19\n"
       << "IOSchedulingClass=idle\n"
       << "CPUSchedulingPolicy=idle\n";
  return text.str();
}

// Unit= ties this timer to the service of the same base name that ScheduleCommand writes next to
// it.
std::string TimerText(const std::string& name, const Schedule& schedule, const std::string& unitBase) {
  std::ostringstream text;
  text << "[Unit]\n"
       << "Description=Scheduled Tarnwell backup of profile " << UnitText(name) << " (" << schedule.text << ")\n\n"
       << "[Timer]\n"
       << "OnCalendar=" << schedule.onCalendar << "\n"
       // A run missed while the machine was off happens at the next start.
       << "Persistent=true\n"
       << "Unit=" << unitBase << ".service\n\n"
       << "[Install]\n"
       << "WantedBy=timers.target\n";
  return text.str();
}

std::string CrontabLine(const std::string& name, const Schedule& schedule) {
  // The result mirrors the service: an environment assignment, nice 19 and ionice class 3 stand in
  // for Nice= and IOSchedulingClass=idle. For "daily 02:30" it begins "30 2 * * * nice -n 19
  // ionice -c 3 ".
  std::string line = schedule.cronFields + " ";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    line += "XDG_DATA_HOME=" + ShellWord(data, true) + " ";
  return line + "nice -n 19 ionice -c 3 " + ShellWord(OwnExecutable(), true) + " --quiet backup --scheduled -- " +
         ShellWord(name, true);
}

// The next time the calendar expression elapses, by systemd's own reckoning.
std::string NextRun(const std::string& onCalendar) {
  std::string output;
  if (RunTool({"systemd-analyze", "calendar", "--iterations=1", onCalendar}, &output) != 0) return std::string();
  std::istringstream lines(output);
  std::string line, local, utc;
  while (std::getline(lines, line)) {
    // Splitting at the first colon keeps the colons of the time inside the value.
    auto at = line.find(':');
    if (at == std::string::npos) continue;
    std::string key = line.substr(0, at), value = line.substr(at + 1);
    if (key.find("Next elapse") != std::string::npos) local = value;
    if (key.find("(in UTC)") != std::string::npos) utc = value;
  }
  // "Mon 2026-12-14 02:30:00 UTC" (systemd leaves out the UTC line when the
  // local zone is UTC itself).
  const std::string& text = utc.empty() ? local : utc;
  std::tm moment{};
  char day[8];
  if (std::sscanf(text.c_str(), " %3s %4d-%2d-%2d %2d:%2d:%2d", day, &moment.tm_year, &moment.tm_mon,
                  &moment.tm_mday, &moment.tm_hour, &moment.tm_min, &moment.tm_sec) != 7)
    return std::string();
  // Only a moment in UTC is converted. Any other zone yields an empty string, which callers show
  // as unknown or null.
  if (text.find(" UTC") == std::string::npos) return std::string();
  // struct tm counts years from 1900 and months from 0, so a parsed month of 12 becomes 11.
  moment.tm_year -= 1900;
  moment.tm_mon -= 1;
  return IsoTime(TimeFromUtc(moment));
}

int TurnOff(const PellumFunctions& engine, const std::string& name, const std::string& unitBase, bool say) {
  const fs::path folder = UnitFolder();
  const fs::path timer = folder / (unitBase + ".timer");
  std::error_code ec;
  // A timer is stopped and disabled only when its file is there and a user manager answers.
  if (fs::exists(timer, ec) && UserManagerReachable())
    RunTool({"systemctl", "--user", "disable", "--now", unitBase + ".timer"});
  bool removed = false;
  // Both unit files and the kept schedule file are removed either way. `removed` is true when any
  // of them existed.
  for (const char* kind : {".timer", ".service"}) removed = fs::remove(folder / (unitBase + kind), ec) || removed;
  if (auto file = ScheduleFile(engine, name)) removed = fs::remove(*file, ec) || removed;
  // A reload makes the manager forget the deleted units.
  if (removed && UserManagerReachable()) RunTool({"systemctl", "--user", "daemon-reload"});
  // With say false, as from RemoveSchedule, nothing is printed and the result is still success.
  if (!say) return kSuccess;
  if (g_json)
    EmitJson("result", {{"command", "schedule"}, {"outcome", "succeeded"}, {"exit_code", kSuccess},
                        {"schedule", nullptr}});
  else if (!g_quiet)
    std::cout << (removed ? "The schedule of " + name + " is removed." : name + " had no schedule.") << std::endl;
  return kSuccess;
}

}  // namespace

std::optional<Schedule> ParseSchedule(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> parts;
  // Words are split on whitespace, so repeated spaces are accepted. Keywords are case-sensitive,
  // but day names are not.
  for (std::string word; words >> word;) parts.push_back(word);
  int hour = 0, minute = 0;
  // The calendar expression elapses at minute 0 of every hour, matching cron's "0 * * * *".
  if (parts.size() == 1 && parts[0] == "hourly") return Schedule{"hourly", "*-*-* *:00:00", "0 * * * *"};
  if (parts.size() == 2 && parts[0] == "daily" && ParseClock(parts[1], hour, minute))
    return Schedule{"daily " + parts[1], "*-*-* " + parts[1] + ":00",
                    std::to_string(minute) + " " + std::to_string(hour) + " * * *"};
  // The day is stored in its short form. "weekly MONDAY 02:30" gives the text "weekly Mon 02:30",
  // the OnCalendar value "Mon *-*-* 02:30:00" and the cron fields "30 2 * * 1".
  if (parts.size() == 3 && parts[0] == "weekly" && ParseClock(parts[2], hour, minute)) {
    const int day = DayNumber(parts[1]);
    if (day < 0) return std::nullopt;
    return Schedule{"weekly " + std::string(kDays[day]) + " " + parts[2],
                    std::string(kDays[day]) + " *-*-* " + parts[2] + ":00",
                    std::to_string(minute) + " " + std::to_string(hour) + " * * " + std::to_string(day)};
  }
  return std::nullopt;
}

int ScheduleCommand(const PellumFunctions& engine, const ScheduleArgs& args) {
  if (!LoadProfileRecord(engine, args.name)) return kFailure;
  // The test c >= 0 lets the negative bytes of UTF-8 characters through where char is signed. Only
  // bytes below a space are refused, and these include newline.
  if (std::any_of(args.name.begin(), args.name.end(), [](char c) { return c >= 0 && c < ' '; })) {
    Complain("The profile name " + args.name + " holds control characters, which a unit file cannot carry.");
    return kFailure;
  }
  // This runs before --off is handled, so turning a schedule off also needs systemd-escape.
  const std::string unitBase = UnitBase(args.name);
  if (unitBase.empty()) {
    Complain("systemd-escape is not installed: systemd's tools are needed to schedule backups.");
    return kFailure;
  }
  if (args.off) return TurnOff(engine, args.name, unitBase, true);

  // Precedence is hourly, then daily, then weekly. With no option, or with a weekly value that is
  // not exactly two words, the text is "weekly ", which fails to parse and returns kUsage.
  std::string text = args.hourly ? "hourly"
                     : args.daily ? "daily " + *args.daily
                                  : "weekly " + (args.weekly.size() == 2 ? args.weekly[0] + " " + args.weekly[1] : "");
  auto schedule = ParseSchedule(text);
  if (!schedule) {
    Complain("Bad schedule \"" + text + "\": use --daily HH:MM, --hourly or --weekly DAY HH:MM (DAY: Mon … Sun).");
    return kUsage;
  }
  auto scheduleFile = ScheduleFile(engine, args.name);
  const fs::path folder = UnitFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path service = folder / (unitBase + ".service"), timer = folder / (unitBase + ".timer");
  // The service is written first, then the timer, then the kept file, and the || chain stops at
  // the first failure. The kept schedule therefore exists only once both unit files were written.
  if (ec || !scheduleFile || !WriteTextFile(service, ServiceText(args.name)) ||
      !WriteTextFile(timer, TimerText(args.name, *schedule, unitBase)) ||
      !WriteTextFile(*scheduleFile, schedule->text + "\n")) {
    // Only create_directories sets ec. A failed write gets the plain message ending in ".".
    Complain("Cannot write the schedule of " + args.name + " into " + folder.string() +
             (ec ? ": " + ec.message() : "."));
    return kFailure;
  }

  bool enabled = false;
  if (UserManagerReachable()) {
    // The reload must come first so the manager reads the new unit files before the timer is
    // enabled.
    enabled = RunTool({"systemctl", "--user", "daemon-reload"}) == 0 &&
              RunTool({"systemctl", "--user", "enable", "--now", unitBase + ".timer"}) == 0;
  }
  const std::string enableCommand =
      "systemctl --user daemon-reload && systemctl --user enable --now " + ShellWord(unitBase + ".timer", false);
  const std::string cron = CrontabLine(args.name, *schedule);
  // The next run is worked out from the calendar expression alone, so it is shown even when the
  // timer is not enabled.
  const std::string next = NextRun(schedule->onCalendar);
  if (g_json) {
    nlohmann::json fields = {{"command", "schedule"}, {"outcome", "succeeded"}, {"exit_code", kSuccess},
                             {"schedule", schedule->text}, {"on_calendar", schedule->onCalendar},
                             {"service_file", service.string()}, {"timer_file", timer.string()},
                             {"enabled", enabled}, {"crontab_line", cron}};
    fields["next_run"] = next.empty() ? nlohmann::json(nullptr) : nlohmann::json(next);
    if (!enabled) fields["enable_command"] = enableCommand;
    EmitJson("result", fields);
    return kSuccess;
  }
  if (!g_quiet) {
    std::cout << "Schedule of " << args.name << ": " << schedule->text
              << (next.empty() ? "" : " (next run " + next + ")") << "\n"
              << "Wrote " << service.string() << "\n  and " << timer.string() << "\n";
  }
  if (enabled) {
    if (!g_quiet) std::cout << "The timer " << unitBase << ".timer is enabled." << std::endl;
  } else {
    // This fallback is printed even when g_quiet is set.
    std::cout << "No systemd user manager is reachable, so the timer is not enabled yet. Enable it in your\n"
              << "session with:\n  " << enableCommand << "\n"
              << "or run the backup from cron instead (crontab -e) with this line:\n  " << cron << std::endl;
  }
  return kSuccess;
}

void PrintSchedule(const PellumFunctions& engine, const std::string& name) {
  auto kept = KeptSchedule(engine, name);
  // The kept text is parsed again, so a file whose first line no longer parses reads as no
  // schedule.
  auto schedule = kept ? ParseSchedule(*kept) : std::nullopt;
  if (!schedule) {
    std::cout << "Schedule:    none\n";
    return;
  }
  const std::string next = NextRun(schedule->onCalendar);
  std::cout << "Schedule:    " << schedule->text << '\n'
            << "Next run:    " << (next.empty() ? "unknown" : next) << '\n';
}

nlohmann::json ScheduleJson(const PellumFunctions& engine, const std::string& name) {
  auto kept = KeptSchedule(engine, name);
  auto schedule = kept ? ParseSchedule(*kept) : std::nullopt;
  if (!schedule) return nullptr;
  const std::string next = NextRun(schedule->onCalendar);
  return {{"text", schedule->text}, {"on_calendar", schedule->onCalendar},
          {"next_run", next.empty() ? nlohmann::json(nullptr) : nlohmann::json(next)}};
}

int RemoveSchedule(const PellumFunctions& engine, const std::string& name) {
  const std::string unitBase = UnitBase(name);
  // Without systemd-escape the unit names cannot be formed. Nothing is removed in that case, the
  // kept file included, and the result is still success.
  return unitBase.empty() ? kSuccess : TurnOff(engine, name, unitBase, false);
}

}  // namespace tarnwell_cli
