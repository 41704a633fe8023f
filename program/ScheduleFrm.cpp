/*
 * Edits one profile's backup schedule as Off, hourly, daily or weekly, with a day and a time.
 * SetSchedule parses the present schedule text into the fields and a summary line. When turns the
 * fields back into command options. The combo's item order must follow the kOff…kWeekly enum,
 * because the current index serves as the choice, and UpdateFields keeps day and time enabled only
 * where they apply.
 */
#include "ScheduleFrm.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// Same order and spelling as the day word in the schedule text and in the weekly option.
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kTimeFormat = "HH:mm";

// "2026-12-14T02:30:00+00:00" in the local time of this machine.
QString LocalTime(const QString& iso) {
  const QDateTime moment = QDateTime::fromString(iso, Qt::ISODate);
  // Text that does not parse as an ISO date comes back as given.
  return moment.isValid() ? moment.toLocalTime().toString(QStringLiteral("ddd yyyy-MM-dd HH:mm")) : iso;
}

}  // namespace

TScheduleForm::TScheduleForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin)
    : TWexaForm(owner, formSkin, controlSkin) {
  setObjectName(QStringLiteral("ScheduleForm"));
  setWindowTitle(QStringLiteral("Schedule Backups"));
  btnClose->setText(QStringLiteral("&Cancel"));
  labCurrent = new QLabel(this);
  labCurrent->setObjectName(QStringLiteral("labCurrent"));
  labCurrent->setWordWrap(true);
  labCurrent->setTextInteractionFlags(Qt::TextSelectableByMouse);
  cmbEvery = new QComboBox(this);
  cmbEvery->setObjectName(QStringLiteral("cmbEvery"));
  // Order must match kOff, kHourly, kDaily, kWeekly.
  cmbEvery->addItems({QStringLiteral("Off"), QStringLiteral("Every hour"), QStringLiteral("Every day"),
                      QStringLiteral("Every week")});
  cmbDay = new QComboBox(this);
  cmbDay->setObjectName(QStringLiteral("cmbDay"));
  for (const char* day : kDays) cmbDay->addItem(QString::fromLatin1(day));
  // 02:30 is the time shown until a schedule sets another.
  txtTime = new QTimeEdit(QTime(2, 30), this);
  txtTime->setObjectName(QStringLiteral("txtTime"));
  txtTime->setDisplayFormat(QString::fromLatin1(kTimeFormat));
  btnOK = new QPushButton(QStringLiteral("&Apply"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  for (QPushButton* button : {btnOK, btnClose}) button->setMinimumWidth(96);
  auto* note = new QLabel(QStringLiteral("A run missed while the computer was off happens at its next start. "
                                         "Scheduled backups run at low priority; a failed one is reported "
                                         "as a desktop notification."),
                          this);
  note->setWordWrap(true);
  note->setProperty("role", QStringLiteral("hint"));

  auto prompt = [this](const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setBuddy(buddy);
    return label;
  };
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(18, 16, 18, 16);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  grid->addWidget(labCurrent, 0, 0, 1, 2);
  grid->addWidget(prompt(QStringLiteral("&Run the backup:"), cmbEvery), 1, 0);
  grid->addWidget(cmbEvery, 1, 1);
  grid->addWidget(prompt(QStringLiteral("On &day:"), cmbDay), 2, 0);
  grid->addWidget(cmbDay, 2, 1);
  grid->addWidget(prompt(QStringLiteral("At &time:"), txtTime), 3, 0);
  grid->addWidget(txtTime, 3, 1);
  grid->addWidget(note, 4, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  grid->setRowStretch(5, 1);
  grid->addLayout(buttons, 6, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  // As tall as its texts need at this width, without a gap above the buttons.
  resize(440, grid->hasHeightForWidth() ? grid->totalHeightForWidth(440) : grid->totalSizeHint().height());

  connect(cmbEvery, &QComboBox::currentIndexChanged, this, &TScheduleForm::UpdateFields);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Runs once so the initial Off choice starts with day and time disabled.
  UpdateFields();
}

void TScheduleForm::SetSchedule(const QString& profileName, const TSchedule& schedule) {
  // The first word is the kind and the last the time: "weekly Sun 02:30" gives kWeekly, Sun and
  // 02:30; "daily 25:00" has no valid time and falls back to Off.
  const QStringList words = schedule.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString kind = words.value(0);
  const QTime time = QTime::fromString(words.value(words.size() - 1), QString::fromLatin1(kTimeFormat));
  if (kind == QLatin1String("hourly")) {
    // Setting the index emits currentIndexChanged, which runs UpdateFields, so the enabled fields
    // follow each branch.
    cmbEvery->setCurrentIndex(kHourly);
  } else if (kind == QLatin1String("daily") && time.isValid()) {
    cmbEvery->setCurrentIndex(kDaily);
    txtTime->setTime(time);
  } else if (kind == QLatin1String("weekly") && time.isValid()) {
    cmbEvery->setCurrentIndex(kWeekly);
    // A day word not among the items leaves the previous day selected.
    cmbDay->setCurrentText(words.value(1));
    txtTime->setTime(time);
  } else {
    cmbEvery->setCurrentIndex(kOff);
  }
  QString text = QStringLiteral("Backups of \u201C%1\u201D: %2").arg(profileName, schedule.text.isEmpty() ? QStringLiteral("not scheduled") : schedule.text);
  // The next-run line appears only for a scheduled profile and says "unknown" when the time is
  // missing.
  if (!schedule.text.isEmpty())
    text += QStringLiteral("\nNext run: %1")
                .arg(schedule.nextRun.isEmpty() ? QStringLiteral("unknown") : LocalTime(schedule.nextRun));
  labCurrent->setText(text);
}

QStringList TScheduleForm::When() const {
  // Formatted for every choice but used only by daily and weekly; 02:30 daily gives {"--daily",
  // "02:30"}.
  const QString time = txtTime->time().toString(QString::fromLatin1(kTimeFormat));
  switch (cmbEvery->currentIndex()) {
    case kHourly: return {QStringLiteral("--hourly")};
    case kDaily: return {QStringLiteral("--daily"), time};
    case kWeekly: return {QStringLiteral("--weekly"), cmbDay->currentText(), time};
    // Off and any unexpected index both turn the schedule off.
    default: return {QStringLiteral("--off")};
  }
}

// The day matters only weekly, and the time daily or weekly; hourly and Off need neither.
void TScheduleForm::UpdateFields() {
  const int every = cmbEvery->currentIndex();
  cmbDay->setEnabled(every == kWeekly);
  txtTime->setEnabled(every == kDaily || every == kWeekly);
}
