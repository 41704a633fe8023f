/*
 * Writes --json event lines and converts times to local ISO 8601 with a UTC offset.
 */
#include "json_output.h"

#include "local_clock.h"

#include <cstdio>
#include <iostream>

namespace tarnwell_cli {

bool g_json = false;

void EmitJson(const std::string& kind, nlohmann::json fields) {
  nlohmann::json line = {{"event", kind}, {"time", IsoTime(std::time(nullptr))}};
  // Keys in fields replace "event" and "time" when they share a name.
  line.update(fields);
  // Names that are not valid UTF-8 stay visible instead of failing the dump.
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

std::string IsoTime(std::time_t moment) {
  std::tm local{};
  long offset = 0;
  if (!LocalTimeOf(moment, local, offset)) return std::string();
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return std::string();
  std::string iso = text;  // ...+0100 -> ...+01:00
  // strftime's %z gives "+0100"; inserting a colon before the last two characters makes "+01:00".
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

std::string IsoFromEngineTime(const std::string& engineText) {
  std::tm local{};
  char tail = 0;
  // A full match returns 6; any character after the seconds fills tail and returns 7, so that text
  // is rejected.
  if (std::sscanf(engineText.c_str(), "%4d-%2d-%2d,%2d:%2d:%2d%c", &local.tm_year, &local.tm_mon, &local.tm_mday,
                  &local.tm_hour, &local.tm_min, &local.tm_sec, &tail) != 6)
    return std::string();
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  // -1 lets mktime decide daylight saving for the local date.
  local.tm_isdst = -1;
  const std::time_t moment = std::mktime(&local);
  return moment == static_cast<std::time_t>(-1) ? std::string() : IsoTime(moment);
}

}  // namespace tarnwell_cli
