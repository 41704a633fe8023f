// The program's own settings, on top of the framework's three values: the
// main window's geometry, and what the program remembers of the last backup
// of each profile (time, outcome, size), shown in the profile list.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include "framework/WexaSetting.h"

// One remembered run of a profile.
struct TLastRun {
  QDateTime time;   // when it started; invalid when nothing is remembered
  QString outcome;  // "completed", "failed" or "stopped"
  qint64 size = -1; // bytes of the set file it wrote, -1 when unknown
};

class TSetting : public TWexaSetting {
 public:
  explicit TSetting(const QString& keyName);

  void LoadSetting() override;
  void SaveSetting() override;

  QByteArray WindowGeometry;
  // "dark" for dark colours whatever the desktop uses; empty: the desktop's.
  QString ColorScheme;

  // The remembered last backup of a profile (read and written at once, so a
  // run that ends is kept even when the program is killed later).
  TLastRun LastBackup(const QString& profile) const;
  void SetLastBackup(const QString& profile, const TLastRun& run);
  void ForgetLastBackup(const QString& profile);
};
