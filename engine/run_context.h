// One backup or restore run as its steps see it: the caller's callback
// (progress, remaining time, the stop questions, the error text), the clock
// of the run's working time and the warning hook. The run frame of the
// exports makes one per run and passes it down; no step reaches the caller
// any other way. The stream codec gets only a stop predicate (StopCheck).
#pragma once

#include <cstdint>

#include "pellum/pellum.h"
#include "platform/platform.h"
#include "progress.h"
#include "stop_check.h"

namespace pellum {

class CRunContext {
 public:
  // A null callback makes a run that reports nothing and never stops.
  CRunContext(EngineCallback callback, void* context) : m_callback(callback), m_context(context) {}
  CRunContext(const CRunContext&) = delete;
  CRunContext& operator=(const CRunContext&) = delete;

  // MSG_PROGRESS with a fixed percent (0, 10, 100).
  void SendProgress(uint8_t percent) const;
  // The number of files the run will store or restore, once it is measured.
  void SetFilesTotal(uint64_t files) { m_filesTotal = files; }
  // One more file stored or restored, then ReportProgress.
  void FileDone(uint64_t bytesDone, uint64_t bytesTotal) {
    ++m_filesDone;
    ReportProgress(bytesDone, bytesTotal);
  }
  // MSG_PROGRESS for done/total bytes (capped at 100), MSG_PROGRESS_COUNTS
  // with the files counted so far, then MSG_REMAINING_TIME estimated from the
  // working time measured so far.
  void ReportProgress(uint64_t done, uint64_t total) const;
  // MSG_ERROR_TEXT; a failure without a text of its own gets a general one.
  void SendErrorText(WString text) const;
  // Asks both stop questions; true when either is answered with a stop.
  bool StopRequested() const;
  // Leaves the run as stopped (CTarnwellException(kStopRequested)) when a
  // stop is asked for.
  void CheckStop() const;
  [[noreturn]] static void Stopped();
  // The stop predicate handed to the codec and the walks.
  StopCheck Stop() const {
    return [this] { return StopRequested(); };
  }
  // Shows a warning text (W01, W02) through the warning hook: the front
  // end's message box, or standard error.
  void Warn(int messageId) const;
  // MSG_WARNING_TEXT: a warning about one item that does not stop the run
  // (W05); front ends that do not know the message ignore it.
  void SendWarningText(WString text) const;
  // MSG_OFFSITE_PROGRESS: a line of the offsite copy's progress.
  void SendOffsiteProgress(WString text) const { Send(MSG_OFFSITE_PROGRESS, text.data()); }

  // The run's working time: started and stopped around each item's work.
  CWorkTimer& Timer() { return m_timer; }

 private:
  void Send(int32_t message, void* value) const {
    if (m_callback) m_callback(message, value, m_context);
  }

  EngineCallback m_callback;
  void* m_context;
  CWorkTimer m_timer;
  uint64_t m_filesDone = 0;
  uint64_t m_filesTotal = 0;
};

// The library's one application object: the run the exports have started
// (at most one at a time), installed for the length of the run.
class CPellumApp {
 public:
  CRunContext* m_pRun = nullptr;
};
CPellumApp& TheApp();

}  // namespace pellum
