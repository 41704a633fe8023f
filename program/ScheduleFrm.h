// The schedule of one profile's backups: off, every hour, every day or every
// week at a time. The main window applies it (through tarnwell-cli).
#pragma once

#include "ScheduleTool.h"
#include "framework/WexaForm.h"

class QComboBox;
class QLabel;
class QTimeEdit;

class TScheduleForm : public TWexaForm {
  Q_OBJECT
 public:
  TScheduleForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin);

  // Shows the profile's present schedule and sets the fields to it.
  void SetSchedule(const QString& profileName, const TSchedule& schedule);
  // The options of `tarnwell-cli schedule` for the fields: {"--off"},
  // {"--hourly"}, {"--daily", "HH:MM"} or {"--weekly", "Mon", "HH:MM"}.
  QStringList When() const;

  enum { kOff, kHourly, kDaily, kWeekly };
  QLabel* labCurrent;
  QComboBox* cmbEvery;
  QComboBox* cmbDay;
  QTimeEdit* txtTime;
  QPushButton* btnOK;

 private:
  void UpdateFields();
};
