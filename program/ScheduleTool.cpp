/*
 * Drives the external tarnwell-cli in JSON mode to read and change a profile's schedule. FindCli
 * picks the executable, Run starts it with --json, waits, and scans its output lines for the one
 * event the caller wants. Read and Apply build the argument list and copy that event's fields into
 * a TSchedule. Every call is synchronous and blocks the calling thread.
 */
#include "ScheduleTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Used for both the start wait and the finish wait, so one stuck call can block for more than two
// minutes before it fails.
constexpr int kTimeoutMs = 60000;

// The schedule may arrive as a bare string or as an object with text and next_run; any other value
// leaves it empty, and values from an earlier call are cleared first.
void TakeSchedule(const QJsonValue& value, TSchedule& schedule) {
  schedule = TSchedule{};
  if (value.isString()) {
    schedule.text = value.toString();
  } else if (value.isObject()) {
    schedule.text = value[QLatin1String("text")].toString();
    schedule.nextRun = value[QLatin1String("next_run")].toString();
  }
}

}  // namespace

QString TScheduleTool::FindCli() {
  const QString name = QStringLiteral("tarnwell-cli");
  const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(name));
  if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
  return QStandardPaths::findExecutable(name);
}

bool TScheduleTool::Run(const QStringList& arguments, const QString& event, QJsonObject& result, QString& error) const {
  QProcess process;
  process.setProgram(m_cli);
  process.setArguments(QStringList{QStringLiteral("--json")} + arguments);
  // Input comes from the null device, so the tool cannot stop and wait for input.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(kTimeoutMs)) {
    error = QStringLiteral("%1 cannot be started: %2").arg(m_cli, process.errorString());
    return false;
  }
  if (!process.waitForFinished(kTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    error = QStringLiteral("%1 did not finish within %2 seconds.").arg(m_cli).arg(kTimeoutMs / 1000);
    return false;
  }
  bool found = false;
  // Each output line is parsed on its own, and a line that is not a JSON object gives an empty
  // object that matches nothing. When several lines carry the wanted event, the last one ends up
  // in result.
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QString kind = object[QLatin1String("event")].toString();
    if (kind == QLatin1String("error") && error.isEmpty()) error = object[QLatin1String("text")].toString();
    if (kind == event) {
      result = object;
      found = true;
    }
  }
  // Success needs a normal exit, code zero and the wanted event; an exit of zero without the event
  // still fails.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && found) return true;
  // Failure text comes from the first of these that is set: the error passed in or the tool's
  // first error event, then its standard error, then a generic message with the exit code.
  if (error.isEmpty()) error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
  if (error.isEmpty()) error = QStringLiteral("%1 failed (exit code %2).").arg(m_cli).arg(process.exitCode());
  return false;
}

bool TScheduleTool::Read(const QString& name, TSchedule& schedule, QString& error) const {
  QJsonObject profile;
  if (!Run({QStringLiteral("show"), QStringLiteral("--"), name}, QStringLiteral("profile"), profile, error)) return false;
  TakeSchedule(profile[QLatin1String("schedule")], schedule);
  return true;
}

bool TScheduleTool::Apply(const QString& name, const QStringList& when, TSchedule& schedule, QString& error) const {
  QJsonObject result;
  if (!Run(QStringList{QStringLiteral("schedule")} + when + QStringList{QStringLiteral("--"), name},
           QStringLiteral("result"), result, error))
    return false;
  TakeSchedule(result[QLatin1String("schedule")], schedule);
  // The top-level next_run replaces the one TakeSchedule may have taken, and clears it when the
  // result has none.
  schedule.nextRun = result[QLatin1String("next_run")].toString();
  schedule.enabled = result[QLatin1String("enabled")].toBool();
  schedule.enableCommand = result[QLatin1String("enable_command")].toString();
  schedule.crontabLine = result[QLatin1String("crontab_line")].toString();
  return true;
}
