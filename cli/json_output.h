// --json: every command writes one JSON object per line on standard output
// (progress, warnings, errors, results) instead of its text for people.
#pragma once

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwell_cli {

extern bool g_json;

// Writes {"event": kind, "time": now, ...fields} as one line and flushes.
void EmitJson(const std::string& kind, nlohmann::json fields = nlohmann::json::object());

// "2026-12-13T03:40:00+00:00": a moment in local time with its UTC offset.
std::string IsoTime(std::time_t moment);
// The engine's time point text ("YYYY-MM-DD,HH:MM:SS", local time) as
// IsoTime; empty when the text is not of that form.
std::string IsoFromEngineTime(const std::string& engineText);

}  // namespace tarnwell_cli
