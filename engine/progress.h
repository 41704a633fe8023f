// Progress, remaining-time estimate and the stop channel of a running
// backup or restore. All reach the caller through the one communicator that
// RunBackup/RunRestore install in CPellumApp::m_pCommunicator.
#pragma once

#include <cstdint>

#include "pellum/pellum.h"
#include "platform/platform.h"

namespace pellum {

// A time span in days, with the status of a date-time span type.
struct TimeSpan {
  enum Status { Valid, Invalid, Null };
  double days = 0.0;
  Status status = Valid;

  static TimeSpan FromSeconds(double seconds);
};

class CCommunicator {
 public:
  CCommunicator(EngineCallback callback, void* context) : m_pfnCallback(callback), m_pContext(context) {}
  virtual ~CCommunicator() = default;
  // Sends one message when there is a callback.
  void Send(int32_t message, void* value) const;

  EngineCallback m_pfnCallback;
  void* m_pContext;
};

class CPellumApp {
 public:
  CCommunicator* m_pCommunicator = nullptr;
};

// The library's one application object.
CPellumApp& TheApp();

// Sends MSG_PROGRESS with percent (capped at 100) then MSG_REMAINING_TIME.
void ReportProgress(const TimeSpan& remaining, uint64_t done, uint64_t total);
// Sends MSG_PROGRESS with a fixed percent (0, 10, 100).
void SendProgress(uint8_t percent);
TimeSpan EstimateRemainingTime(const TimeSpan& elapsed, uint64_t done, uint64_t total);
// "%D day(s) %H hour(s) %M minute(s)"; empty for a null span.
WString FormatTimeSpan(const TimeSpan& span);
// Asks both stop questions; throws CTarnwellException(1) when either is answered.
void CheckStopRequested();
// Percent sent for done/total: 10 + 90 * done / total, 10 for total 0, at most 100.
uint8_t ProgressPercent(uint64_t done, uint64_t total);

// Measures the elapsed working time of a run in whole seconds per item.
class CWorkTimer {
 public:
  void Start();
  // Adds the seconds since Start to the total.
  void Stop();
  TimeSpan Elapsed() const { return TimeSpan::FromSeconds(static_cast<double>(m_seconds)); }

 private:
  int64_t m_start = 0;
  int64_t m_seconds = 0;
};

}  // namespace pellum
