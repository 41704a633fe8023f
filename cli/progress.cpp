/*
 * Measures byte rates, formats rates and remaining times, and draws progress on standard error.
 * SetPercent and SetRemaining store a value and call Tick, which samples the byte counter at most
 * every 200 ms into the RateMeter and then asks Draw to redraw. Draw limits a bar to one redraw
 * per 100 ms and plain lines to each new tenth of the work or every ten seconds of change. Clear
 * wipes the bar before other output, and Finish writes the final state once the run ends.
 */
#include "progress.h"

#include <cstdio>
#include <iostream>

#include "terminal.h"

namespace tarnwell_cli {

using namespace std::chrono_literals;

void RateMeter::Add(Clock::time_point when, uint64_t bytes) {
  m_samples.emplace_back(when, bytes);
  while (m_samples.size() > 2 && when - m_samples.front().first > 3s) m_samples.pop_front();
}

std::optional<double> RateMeter::BytesPerSecond() const {
  if (m_samples.size() < 2) return std::nullopt;
  const auto& [t0, b0] = m_samples.front();
  const auto& [t1, b1] = m_samples.back();
  double seconds = std::chrono::duration<double>(t1 - t0).count();
  // A span under half a second gives no rate rather than a jumpy one.
  if (seconds < 0.5) return std::nullopt;
  // A counter that shrank yields 0 instead of an unsigned wraparound.
  return b1 >= b0 ? static_cast<double>(b1 - b0) / seconds : 0.0;
}

std::string FormatRate(double rate) {
  const char* units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
  int unit = 0;
  // For example 3,500,000 B/s divides twice by 1024 to 3.3 MiB/s; units stop at GiB/s.
  while (rate >= 1024.0 && unit < 3) {
    rate /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", rate, units[unit]);
  return text;
}

std::string ShortRemaining(const std::string& text) {
  long days = 0, hours = 0, minutes = 0;
  // All three numbers must be read; otherwise the engine's text is shown as it came.
  if (std::sscanf(text.c_str(), "%ld day(s) %ld hour(s) %ld minute(s)", &days, &hours, &minutes) != 3)
    return text;
  char out[48];
  if (days > 0)
    std::snprintf(out, sizeof out, "%ldd %ldh %02ldm", days, hours, minutes);
  else
    std::snprintf(out, sizeof out, "%ldh %02ldm", hours, minutes);
  return out;
}

ProgressDisplay::ProgressDisplay(Mode mode, std::string task,
                                 std::function<std::optional<uint64_t>(int)> bytes, std::string rateLabel)
    : m_mode(mode), m_task(std::move(task)), m_bytes(std::move(bytes)), m_rateLabel(std::move(rateLabel)) {}

void ProgressDisplay::SetPercent(int percent) {
  m_percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  Tick();
}

void ProgressDisplay::SetRemaining(const std::string& text) {
  m_remaining = text;
  Tick();
}

void ProgressDisplay::Tick() {
  if (m_mode == Mode::Quiet) return;
  auto now = RateMeter::Clock::now();
  if (m_bytes && now - m_lastSample >= 200ms) {
    m_lastSample = now;
    if (auto bytes = m_bytes(m_percent)) m_meter.Add(now, *bytes);
  }
  Draw(false);
}

std::string ProgressDisplay::Status() const {
  std::string s = std::to_string(m_percent) + "%";
  if (!m_remaining.empty()) s += "  " + ShortRemaining(m_remaining) + " left";
  if (auto rate = m_meter.BytesPerSecond()) s += "  " + FormatRate(*rate) + " " + m_rateLabel;
  return s;
}

void ProgressDisplay::Draw(bool force) {
  auto now = RateMeter::Clock::now();
  if (m_mode == Mode::Bar) {
    if (!force && now - m_lastDraw < 100ms) return;
    m_lastDraw = now;
    std::string status = Status();
    // With 80 columns, the task backup (6 characters) and a 20-character status, the bar is 80 −
    // 26 − 6 = 48 wide and 24 of it is filled at 50%; above 50 it is capped, below 10 no bar is
    // drawn.
    int width = TerminalColumns() - static_cast<int>(m_task.size() + status.size()) - 6;
    if (width > 50) width = 50;
    std::string line = "\r" + m_task + " ";
    if (width >= 10) {
      int filled = width * m_percent / 100;
      line += "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
    }
    // \x1b[K erases what a longer earlier line left to the right.
    line += status + "\x1b[K";
    std::cerr << line << std::flush;
    m_barShown = true;
  } else if (m_mode == Mode::Lines) {
    // A line on every tenth of the work, and every ten seconds while it moves.
    bool step = m_percent / 10 != m_lastLinePercent / 10;
    // m_lastLinePercent starts at -1 and -1 / 10 is 0 in C++, so a first tick at 0% is drawn by
    // this check (m_lastDraw starts at the clock's epoch), not by the step check.
    bool due = now - m_lastDraw >= 10s && m_percent != m_lastLinePercent;
    if (!force && !step && !due) return;
    m_lastDraw = now;
    m_lastLinePercent = m_percent;
    std::cerr << m_task << ": " << Status() << "\n" << std::flush;
  }
}

void ProgressDisplay::Clear() {
  if (m_mode == Mode::Bar && m_barShown) {
    std::cerr << "\r\x1b[K" << std::flush;
    m_barShown = false;
  }
}

void ProgressDisplay::Finish() {
  if (m_mode == Mode::Bar) {
    // Nothing is written if the bar never appeared.
    if (!m_barShown) return;
    Draw(true);
    std::cerr << "\n" << std::flush;
    m_barShown = false;
  } else if (m_mode == Mode::Lines && m_lastLinePercent != m_percent) {
    Draw(true);
  }
}

}  // namespace tarnwell_cli
