// Shows the progress of a backup or restore on standard error: a redrawn bar
// on a terminal, plain lines now and then otherwise, nothing when quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace tarnwell_cli {

// Bytes per second over the last few seconds of (time, byte count) samples.
class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  void Add(Clock::time_point when, uint64_t bytes);
  // Empty until the samples span half a second.
  std::optional<double> BytesPerSecond() const;

 private:
  std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
};

// "12.3 MiB/s" and the like.
std::string FormatRate(double bytesPerSecond);
// "0 day(s) 01 hour(s) 02 minute(s)" -> "1h 02m"; other texts unchanged.
std::string ShortRemaining(const std::string& engineText);

class ProgressDisplay {
 public:
  enum class Mode { Quiet, Bar, Lines };
  // bytes: the counter whose growth is shown as the byte rate, given the
  // current percent (empty while unknown); rateLabel says what it counts.
  ProgressDisplay(Mode mode, std::string task, std::function<std::optional<uint64_t>(int)> bytes,
                  std::string rateLabel);

  void SetPercent(int percent);
  void SetRemaining(const std::string& text);
  // Redraws when due; called on every engine message.
  void Tick();
  // Removes the bar so that other text can be written.
  void Clear();
  // Final state: the bar stays with a newline, or a last line is written.
  void Finish();

 private:
  void Draw(bool force);
  std::string Status() const;

  Mode m_mode;
  std::string m_task;
  std::function<std::optional<uint64_t>(int)> m_bytes;
  std::string m_rateLabel;
  RateMeter m_meter;
  int m_percent = 0;
  int m_lastLinePercent = -1;
  std::string m_remaining;
  bool m_barShown = false;
  RateMeter::Clock::time_point m_lastDraw{};
  RateMeter::Clock::time_point m_lastSample{};
};

}  // namespace tarnwell_cli
