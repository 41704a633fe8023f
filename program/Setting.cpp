/*
 * Adds window geometry, colour scheme and per-profile last-backup records to the framework's
 * settings, all kept in the section that OpenSection returns; the base class loads and saves its
 * own values first.
 */
#include "Setting.h"

#include <QSettings>

namespace {
// Profile names may hold characters that QSettings treats as separators.
QString RunKey(const QString& profile) {
  // The key uses the name's UTF-8 bytes in hex, so profile "A/B" gives the key
  // "LastBackup/412f42".
  return QStringLiteral("LastBackup/") + QString::fromLatin1(profile.toUtf8().toHex());
}
}  // namespace

TSetting::TSetting(const QString& keyName) : TWexaSetting(keyName) {}

void TSetting::LoadSetting() {
  TWexaSetting::LoadSetting();
  auto store = OpenSection();
  // The program reads the open filter index again, with its own default 13.
  OpenFilterIndex = store->value(QStringLiteral("OpenFilterIndex"), 13).toInt();
  WindowGeometry = store->value(QStringLiteral("WindowGeometry")).toByteArray();
  ColorScheme = store->value(QStringLiteral("ColorScheme")).toString();
}

void TSetting::SaveSetting() {
  TWexaSetting::SaveSetting();
  auto store = OpenSection();
  store->setValue(QStringLiteral("WindowGeometry"), WindowGeometry);
  // An empty scheme writes nothing, so whatever value is stored stays as it was.
  if (!ColorScheme.isEmpty()) store->setValue(QStringLiteral("ColorScheme"), ColorScheme);
}

TLastRun TSetting::LastBackup(const QString& profile) const {
  auto store = OpenSection();
  const QStringList fields = store->value(RunKey(profile)).toStringList();
  TLastRun run;
  // A missing or malformed record gives the defaults: an invalid time, which marks it as unknown,
  // and size -1.
  if (fields.size() != 3) return run;
  run.time = QDateTime::fromString(fields[0], Qt::ISODate);
  run.outcome = fields[1];
  // A size that does not parse as a number comes back as 0.
  run.size = fields[2].toLongLong();
  return run;
}

void TSetting::SetLastBackup(const QString& profile, const TLastRun& run) {
  OpenSection()->setValue(RunKey(profile), QStringList({run.time.toString(Qt::ISODate), run.outcome,
                                                        QString::number(run.size)}));
}

void TSetting::ForgetLastBackup(const QString& profile) { OpenSection()->remove(RunKey(profile)); }
