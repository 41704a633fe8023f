/*
 * Turns what the engine reports about a profile into the status the main window shows. Read loads
 * the profile record for its method, destination and sources, then lists the time points through
 * TimePoints. For the last backup it uses the engine's last-run reader when that returns 1,
 * otherwise the settings object, and failing both the newest time point's set file.
 * FromEngineRecord converts the engine's raw last-run record, and LastBackupText and
 * LastBackupDetails format a TLastRun for the list column and its tool tip. RecordBackup and
 * Forget write only the settings memory, which Read consults only when the engine reader is absent
 * or does not answer 1.
 */
#include "ProfileStatus.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "framework/WexaFormat.h"

// Only the file name is matched, so a folder in the path that contains a token does not count. The
// tokens are tried in the order shown, and a name with none of them gives an empty kind.
QString SetKind(const QString& setPath) {
  const QString name = QFileInfo(setPath).fileName();
  if (name.contains(QLatin1String("_full_c"))) return QStringLiteral("Full");
  if (name.contains(QLatin1String("_inc_c"))) return QStringLiteral("Incremental");
  if (name.contains(QLatin1String("_diff_c"))) return QStringLiteral("Differential");
  return QString();
}

QString MethodName(int method) {
  switch (method) {
    case PELLUM_METHOD_FULL: return QStringLiteral("Full");
    case PELLUM_METHOD_INCREMENTAL: return QStringLiteral("Incremental");
    case PELLUM_METHOD_DIFFERENTIAL: return QStringLiteral("Differential");
    default: return QString();
  }
}

// An invalid time means no run is known. Otherwise the parts are joined with commas. The size is
// left out when negative (unknown, or a missing set file) and the warning count when not positive.
// For example, outcome "failed" with size -1 and 0 alarms gives just the time and "failed".
QString LastBackupText(const TLastRun& run) {
  if (!run.time.isValid()) return QStringLiteral("never");
  QString text = run.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(", ") + run.outcome;
  if (run.size >= 0) text += QStringLiteral(", ") + FormatBytes(run.size);
  if (run.alarms > 0) text += QStringLiteral(", %1 warning(s)").arg(run.alarms);
  return text;
}

// Lines are joined with newlines and empty ones are skipped, so a run with no error and no alarms
// gives an empty tool tip.
QString LastBackupDetails(const TLastRun& run) {
  QStringList lines;
  if (!run.error.isEmpty()) lines << run.error;
  if (run.alarms > 0)
    lines << QStringLiteral("%1 file(s) changed without a new modification time: possible disk corruption.")
                 .arg(run.alarms);
  return lines.join(QLatin1Char('\n'));
}

TLastRun FromEngineRecord(const PellumLastRun& record) {
  // FILETIME: 100 ns units since 1601-01-01 UTC.
  constexpr qint64 kUnixEpoch = 116444736000000000LL;
  TLastRun run;
  // A start before the Unix epoch leaves run.time invalid, which LastBackupText shows as "never".
  // Dividing the 100 ns ticks by 10000 gives milliseconds: kUnixEpoch + 10000 becomes 1 ms after
  // the epoch.
  if (record.started >= quint64(kUnixEpoch))
    run.time = QDateTime::fromMSecsSinceEpoch(qint64((record.started - quint64(kUnixEpoch)) / 10000)).toLocalTime();
  switch (record.outcome) {
    case 1: run.outcome = QStringLiteral("completed"); break;
    case 2: run.outcome = QStringLiteral("failed"); break;
    case 3: run.outcome = QStringLiteral("stopped"); break;
    default: run.outcome = QStringLiteral("unknown"); break;
  }
  // Only a completed run reports a size. The unsigned byte count is capped at INT64_MAX so the
  // signed cast cannot turn negative, and other outcomes leave run.size as constructed.
  if (record.outcome == 1) run.size = qint64(std::min<quint64>(record.setBytes, quint64(INT64_MAX)));
  const char16_t* text = record.errorText;
  // The error buffer need not be terminated: the text ends at the first null unit or after
  // PELLUM_ERROR_UNITS units, whichever comes first.
  run.error = QString::fromUtf16(text, std::find(text, text + PELLUM_ERROR_UNITS, u'\0') - text);
  run.alarms = record.alarms;
  return run;
}

QList<TTimePoint> TStatusSource::TimePoints(const QString& name) const {
  auto setPaths = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
  auto timeTexts = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
  // The engine's count is clamped to the slot range, so a negative result reads as no points and
  // an oversized one cannot index past the two arrays.
  const int count =
      std::clamp(FEngine.ListTimePoints(ToEngine(name), setPaths.get(), timeTexts.get()), 0, int(PELLUM_MAX_SLOTS));
  QList<TTimePoint> points;
  for (int i = 0; i < count; ++i) {
    TTimePoint point;
    point.setPath = TakeSlot(setPaths[i]);
    point.timeText = TakeSlot(timeTexts[i]);
    point.kind = SetKind(point.setPath);
    const QFileInfo file(point.setPath);
    // -1 marks a set file that is missing or is not a regular file. A point counts as sealed when
    // a sibling file named with ".sha256" appended exists.
    point.size = file.isFile() ? file.size() : -1;
    point.sealed = QFileInfo(point.setPath + QStringLiteral(".sha256")).isFile();
    points << point;
  }
  return points;
}

TProfileStatus TStatusSource::Read(const QString& name) const {
  TProfileStatus status;
  auto record = std::make_unique<ProfileExchange>();
  // Only the low byte of the engine's answer decides success. When loading fails, the method,
  // destination and sources keep their defaults, but the time points and the last backup are still
  // read.
  status.loaded = (FEngine.LoadProfile(ToEngine(name), record.get()) & 0xFF) != 0;
  if (status.loaded) {
    status.method = record->method;
    status.destination = TakeSlot(record->destination);
    const int count = std::clamp(record->sourceCount, 0, int(PELLUM_MAX_SLOTS));
    for (int i = 0; i < count; ++i) status.sources << TakeSlot(record->sources[i]);
  }
  status.timePoints = TimePoints(name);
  auto lastRun = std::make_unique<PellumLastRun>();
  if (FReadLastRun && FReadLastRun(ToEngine(name), lastRun.get()) == 1) {
    status.lastBackup = FromEngineRecord(*lastRun);
  } else if (TSetting* setting = FSetting()) {
    status.lastBackup = setting->LastBackup(name);
  }
  // Nothing remembered: the newest time point is the last backup that completed.
  if (!status.lastBackup.time.isValid() && !status.timePoints.isEmpty()) {
    const TTimePoint& newest = status.timePoints.last();
    const QFileInfo file(newest.setPath);
    if (file.exists()) {
      // Where the file system reports no creation time, the modification time stands in. The size
      // is the newest point's, which can be -1 and is then left out of the column text.
      status.lastBackup.time = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
      status.lastBackup.outcome = QStringLiteral("completed");
      status.lastBackup.size = newest.size;
    }
  }
  return status;
}

// Writes nothing when the setting accessor yields null.
void TStatusSource::RecordBackup(const QString& name, const TLastRun& run) {
  if (TSetting* setting = FSetting()) setting->SetLastBackup(name, run);
}

void TStatusSource::Forget(const QString& name) {
  if (TSetting* setting = FSetting()) setting->ForgetLastBackup(name);
}
