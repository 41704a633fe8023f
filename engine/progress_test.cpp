/*
 * Tests the progress arithmetic and a run's callback traffic: percent bounds, remaining-time texts
 * with rounding and capping, the order of progress, count, time and stop messages, and a run with
 * a null callback that stays silent.
 */
#include "progress.h"
#include "run_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "messages.h"

namespace pellum {
namespace {

TEST(Progress, PercentRunsFromTenToAHundred) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Worked values: 1/3 gives 10 + 30 = 40; 999/1000 gives 99.91, truncated to 99; 150/100 and
  // kMax/1 pass 100 and are held there; total 0 gives 10 whatever is done.
  struct Case { uint64_t done, total; int percent; } cases[] = {
      {0, 0, 10}, {5, 0, 10}, {0, 100, 10}, {1, 3, 40}, {50, 100, 55}, {99, 100, 99},
      {100, 100, 100}, {150, 100, 100}, {kMax, 1, 100}, {999, 1000, 99},
  };
  for (const Case& c : cases) EXPECT_EQ(c.percent, ProgressPercent(c.done, c.total)) << c.done << "/" << c.total;
}

TEST(Progress, RemainingTimeTexts) {
  // Traced: 86400 s with 1 of 3 done gives 86400*3 - 86400 = 172800 s, two days. 1e6 s with 1 of
  // 1e9 done far exceeds 2147483647 s, which shows as 24855 days 03:14. 59.6 s rounds to 60 s
  // before the estimate.
  struct Case { double elapsedSeconds; uint64_t done, total; const char16_t* text; } cases[] = {
      {90, 50, 100, u"0 day(s) 00 hour(s) 01 minute(s)"},   // 90 s more at the same pace
      {90, 0, 100, u"0 day(s) 00 hour(s) 00 minute(s)"},    // nothing done yet
      {3725, 1, 2, u"0 day(s) 01 hour(s) 02 minute(s)"},
      {86400, 1, 3, u"2 day(s) 00 hour(s) 00 minute(s)"},
      {59.6, 1, 2, u"0 day(s) 00 hour(s) 01 minute(s)"},    // elapsed rounds to 60 s
      {100, 150, 100, u"0 day(s) 00 hour(s) 00 minute(s)"}, // done overtook total
      // Beyond the signed 32-bit range of seconds the estimate is capped.
      {1.0e6, 1, 1000000000, u"24855 day(s) 03 hour(s) 14 minute(s)"},
  };
  for (const Case& c : cases) {
    const TimeSpan remaining = EstimateRemainingTime(TimeSpan::FromSeconds(c.elapsedSeconds), c.done, c.total);
    EXPECT_EQ(WString(c.text), FormatTimeSpan(remaining)) << c.elapsedSeconds << " " << c.done << "/" << c.total;
  }
  // Only whole minutes are shown: 3725 s is 1 h 2 min 5 s, and the 5 s are dropped.
  EXPECT_EQ(u"0 day(s) 01 hour(s) 02 minute(s)", FormatTimeSpan(TimeSpan::FromSeconds(3725)));
  TimeSpan null;
  null.status = TimeSpan::Null;
  EXPECT_EQ(u"", FormatTimeSpan(null));
}

// Records the callback traffic of a run and answers the stop questions.
struct Receiver {
  std::vector<std::string> traffic;
  int32_t stopBackup = 0, stopRestore = 0;

  // Each message becomes one line of traffic. Stop answers are written through value. Any other
  // message is logged as unexpected, so the traffic comparison fails.
  static int32_t Callback(int32_t message, void* value, void* context) {
    auto* self = static_cast<Receiver*>(context);
    switch (message) {
      case MSG_PROGRESS:
        self->traffic.push_back("progress " + std::to_string(*static_cast<uint8_t*>(value)));
        break;
      case MSG_REMAINING_TIME: {
        const auto* text = static_cast<const char16_t*>(value);
        self->traffic.push_back("remaining " + std::string(text, text + std::char_traits<char16_t>::length(text)));
        break;
      }
      case MSG_PROGRESS_COUNTS: {
        const auto* counts = static_cast<const PellumProgressCounts*>(value);
        self->traffic.push_back("counts " + std::to_string(counts->filesDone) + "/" +
                                std::to_string(counts->filesTotal) + " files " + std::to_string(counts->bytesDone) +
                                "/" + std::to_string(counts->bytesTotal) + " bytes");
        break;
      }
      case MSG_QUERY_STOP_BACKUP:
        self->traffic.push_back("stop backup?");
        *static_cast<int32_t*>(value) = self->stopBackup;
        break;
      case MSG_QUERY_STOP_RESTORE:
        self->traffic.push_back("stop restore?");
        *static_cast<int32_t*>(value) = self->stopRestore;
        break;
      default:
        self->traffic.push_back("unexpected " + std::to_string(message));
    }
    return 0;
  }
};

// Turns the exception CheckStop throws into its error number, or 0 when it returns.
int StopError(const CRunContext& run) {
  try {
    run.CheckStop();
  } catch (const CTarnwellException& stop) {
    return stop.m_nError;
  }
  return 0;
}

TEST(Progress, CallbackTrafficAndStops) {
  Receiver receiver;
  CRunContext run(&Receiver::Callback, &receiver);
  run.SendProgress(10);
  run.Timer().Start();
  run.Timer().Stop();
  run.SetFilesTotal(3);
  run.FileDone(1, 2);
  EXPECT_EQ(0, StopError(run));
  receiver.stopRestore = 1;  // a restore stop also ends a backup
  EXPECT_EQ(kStopRequested, StopError(run));
  receiver.stopBackup = 1;  // the backup question comes first and ends the check
  EXPECT_EQ(kStopRequested, StopError(run));
  // FileDone with 1 of 2 bytes sends 10 + 45 = 55, then the counts and a zero estimate, since the
  // immediate Start/Stop leaves at most a second elapsed. Each CheckStop asks backup then restore,
  // and the last stops after the backup answer.
  const std::vector<std::string> expected = {
      "progress 10", "progress 55", "counts 1/3 files 1/2 bytes", "remaining 0 day(s) 00 hour(s) 00 minute(s)",
      "stop backup?", "stop restore?", "stop backup?", "stop restore?", "stop backup?"};
  EXPECT_EQ(expected, receiver.traffic);
}

TEST(Progress, NothingHappensWithoutACallback) {
  const CRunContext silent(nullptr, nullptr);  // a run with a null callback: no messages, no stop
  silent.ReportProgress(1, 2);
  silent.SendProgress(100);
  silent.SendErrorText(u"unheard");
  EXPECT_EQ(0, StopError(silent));
  // Stop() gives a callable check, and with no callback it never reports a stop.
  EXPECT_FALSE(silent.Stop()());
}

}  // namespace
}  // namespace pellum
