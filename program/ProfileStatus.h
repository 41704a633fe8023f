// What the main window shows of a profile at a glance: its method and
// destination, its time points (time, kind, size, sealed) and its last
// backup (time, outcome, size). One small interface, so the source of the
// last backup can move from the program's memory to the engine's record.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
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
  QList<TTimePoint> timePoints;  // in the engine's order, oldest first
  TLastRun lastBackup;
};

// Kind of a set file from its name.
QString SetKind(const QString& setPath);
// "Full", "Incremental", "Differential" of a method number, else empty.
QString MethodName(int method);
// The list column text of a last backup ("never" when none is known).
QString LastBackupText(const TLastRun& run);

class TStatusSource {
 public:
  // setting: where the program's memory lives (may answer null).
  TStatusSource(const PellumFunctions& engine, std::function<TSetting*()> setting)
      : FEngine(engine), FSetting(std::move(setting)) {}
  virtual ~TStatusSource() = default;

  TProfileStatus Read(const QString& name) const;
  QList<TTimePoint> TimePoints(const QString& name) const;
  // The program's own memory of the last backup: kept in its settings.
  virtual void RecordBackup(const QString& name, const TLastRun& run);
  virtual void Forget(const QString& name);

 private:
  const PellumFunctions& FEngine;
  std::function<TSetting*()> FSetting;
};
