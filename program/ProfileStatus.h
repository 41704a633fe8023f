// What the main window shows of a profile at a glance: its method and
// destination, its time points (time, kind, size, sealed) and its last
// backup (time, outcome, size). The last backup is the engine's record of
// it (every run, from the program, the command line or a schedule); an
// engine without one leaves the program's own memory of its runs.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "Pellum.h"
#include "Setting.h"

struct TTimePoint {
  QString setPath;
  QString timeText;  // the engine's text
  QString kind;      // "Full", "Incremental", "Differential"
  qint64 size = -1;  // bytes of the set file, -1 when it is missing
  bool sealed = false;
};

struct TProfileStatus {
  bool loaded = false;  // the profile could be read
  int method = -1;
  QString destination;
  QStringList sources;
  QList<TTimePoint> timePoints;  // in the engine's order, oldest first
  TLastRun lastBackup;
};

// Kind of a set file from its name.
QString SetKind(const QString& setPath);
// "Full", "Incremental", "Differential" of a method number, else empty.
QString MethodName(int method);
// The list column text of a last backup ("never" when none is known).
QString LastBackupText(const TLastRun& run);
// What the engine recorded of a run, in the program's terms: the start time,
// "completed"/"failed"/"stopped", the set's size, the error text.
TLastRun FromEngineRecord(const PellumLastRun& record);
// The tool tip of that column: the error text of a failed run, the alarms.
QString LastBackupDetails(const TLastRun& run);

class TStatusSource {
 public:
  // setting: where the program's memory lives (may answer null); readLastRun:
  // the engine's record of the last run (null when the engine has none).
  TStatusSource(const PellumFunctions& engine, std::function<TSetting*()> setting, PfnReadLastRun readLastRun = nullptr)
      : FEngine(engine), FSetting(std::move(setting)), FReadLastRun(readLastRun) {}
  virtual ~TStatusSource() = default;

  TProfileStatus Read(const QString& name) const;
  QList<TTimePoint> TimePoints(const QString& name) const;
  // The program's own memory of the last backup: kept in its settings.
  virtual void RecordBackup(const QString& name, const TLastRun& run);
  virtual void Forget(const QString& name);

 private:
  const PellumFunctions& FEngine;
  std::function<TSetting*()> FSetting;
  PfnReadLastRun FReadLastRun;
};
