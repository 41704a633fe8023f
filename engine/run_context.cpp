/*
 * Sends the run's progress, remaining time, warning and error texts through the caller's callback,
 * asks its two stop questions, raises the stop exception, and holds the process-wide application
 * object.
 */
#include "run_context.h"

#include "messages.h"

namespace pellum {

void CRunContext::SendProgress(uint8_t percent) const { Send(MSG_PROGRESS, &percent); }

void CRunContext::ReportProgress(uint64_t done, uint64_t total) const {
  // The percent goes out first, then the counts with the files done so far, then the remaining
  // time estimated from elapsed working time.
  uint8_t percent = ProgressPercent(done, total);
  Send(MSG_PROGRESS, &percent);
  PellumProgressCounts counts{m_filesDone, m_filesTotal, done, total};
  Send(MSG_PROGRESS_COUNTS, &counts);
  WString text = FormatTimeSpan(EstimateRemainingTime(m_timer.Elapsed(), done, total));
  Send(MSG_REMAINING_TIME, text.data());
}

void CRunContext::SendErrorText(WString text) const {
  if (text.empty()) text = u"The run failed for an unknown reason.";
  Send(MSG_ERROR_TEXT, text.data());
}

bool CRunContext::StopRequested() const {
  if (!m_callback) return false;
  int32_t flag = 0;
  // The flag is zeroed before each question, so a callback that never writes it means no stop.
  Send(MSG_QUERY_STOP_BACKUP, &flag);
  if (flag != 0) return true;
  flag = 0;
  Send(MSG_QUERY_STOP_RESTORE, &flag);
  return flag != 0;
}

void CRunContext::CheckStop() const {
  if (StopRequested()) Stopped();
}

void CRunContext::Stopped() { throw CTarnwellException(kStopRequested); }

void CRunContext::Warn(int messageId) const { ShowWarningMessage(messageId); }

void CRunContext::SendWarningText(WString text) const { Send(MSG_WARNING_TEXT, text.data()); }

CPellumApp& TheApp() {
  // A function-local static, made on the first call and shared by every later one.
  static CPellumApp app;
  return app;
}

}  // namespace pellum
