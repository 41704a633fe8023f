// A profile's schedule, kept by tarnwell-cli: the program writes and reads it
// by running `tarnwell-cli --json schedule …` and `tarnwell-cli --json show`,
// so the systemd units are written in one place only.
#pragma once

#include <QString>
#include <QStringList>

struct TSchedule {
  QString text;     // "daily 02:30", "hourly", "weekly Mon 08:00"; empty: none
  QString nextRun;  // ISO 8601, empty when unknown
  // After a change: whether the timer is enabled, else how to enable it.
  bool enabled = false;
  QString enableCommand;
  QString crontabLine;
};

class TScheduleTool {
 public:
  // The tarnwell-cli beside the program's own executable, else the one on
  // PATH; empty when there is none.
  static QString FindCli();

  explicit TScheduleTool(QString cli) : m_cli(std::move(cli)) {}

  // The profile's schedule; false with the reason in error.
  bool Read(const QString& name, TSchedule& schedule, QString& error) const;
  // Sets the schedule: `when` is {"--off"}, {"--hourly"}, {"--daily", "HH:MM"}
  // or {"--weekly", "Mon", "HH:MM"}. False with the reason in error.
  bool Apply(const QString& name, const QStringList& when, TSchedule& schedule, QString& error) const;

 private:
  // Runs the tool with --json; the JSON object of the line whose event is
  // `event`, false with the tool's error text when it fails.
  bool Run(const QStringList& arguments, const QString& event, class QJsonObject& result, QString& error) const;

  QString m_cli;
};
