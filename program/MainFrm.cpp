#include "MainFrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "BackupThread.h"
#include "ProfileFrm.h"
#include "RestoreFrm.h"
#include "RestoreThread.h"
#include "Setting.h"
#include "framework/WexaFormat.h"
#include "framework/WexaPanel.h"
#include "framework/WexaSkin.h"

namespace {

// Runs a function when the scope ends, however it ends.
template <typename F>
class Finally {
 public:
  explicit Finally(F f) : m_f(std::move(f)) {}
  ~Finally() { m_f(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F m_f;
};

QString ElapsedFormat() { return QString::fromLatin1(kElapsedTimeFormat); }

// A zero-filled array of 512 name or path slots.
std::unique_ptr<PellumSlot[]> MakeSlots() { return std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS); }

QString Substitute(const char* text, const QString& value) { return QString::fromLatin1(text).arg(value); }

}  // namespace

TMainForm::TMainForm(const PellumFunctions& engine, QWidget* parent) : TWexaMainForm(parent), FEngine(engine) {
  Label4 = new QLabel(QStringLiteral("&Backup Profile List:"), palRepairTab);
  Label4->setObjectName(QStringLiteral("Label4"));
  lbProfileList = new QListWidget(palRepairTab);
  lbProfileList->setObjectName(QStringLiteral("lbProfileList"));
  lbProfileList->setSelectionMode(QAbstractItemView::SingleSelection);
  Label4->setBuddy(lbProfileList);
  auto makeButton = [this](const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, palRepairTab);
    button->setObjectName(QString::fromLatin1(name));
    return button;
  };
  btnCreateProfile = makeButton("btnCreateProfile", QStringLiteral("&Create Profile"));
  btnModifyProfile = makeButton("btnModifyProfile", QStringLiteral("&Modify Profile"));
  btnRemoveProfile = makeButton("btnRemoveProfile", QStringLiteral("&Remove Profile"));
  btnRemoveAllProfile = makeButton("btnRemoveAllProfile", QStringLiteral("Remove &All"));
  btnBackup = makeButton("btnBackup", QString());
  btnRestore = makeButton("btnRestore", QString());
  SetSkinElement(btnBackup, "startbutton");
  SetSkinElement(btnRestore, "startbutton");

  BackupTimer = new QTimer(this);
  BackupTimer->setObjectName(QStringLiteral("BackupTimer"));
  BackupTimer->setInterval(60000);
  RestoreTimer = new QTimer(this);
  RestoreTimer->setObjectName(QStringLiteral("RestoreTimer"));
  RestoreTimer->setInterval(60000);

  connect(btnCreateProfile, &QPushButton::clicked, this, &TMainForm::btnCreateProfileClick);
  connect(btnModifyProfile, &QPushButton::clicked, this, &TMainForm::btnModifyProfileClick);
  connect(btnRemoveProfile, &QPushButton::clicked, this, &TMainForm::btnRemoveProfileClick);
  connect(btnRemoveAllProfile, &QPushButton::clicked, this, &TMainForm::btnRemoveAllProfileClick);
  connect(btnBackup, &QPushButton::clicked, this, &TMainForm::btnBackupClick);
  connect(btnRestore, &QPushButton::clicked, this, &TMainForm::btnRestoreClick);
  connect(BackupTimer, &QTimer::timeout, this, &TMainForm::BackupTimerTimer);
  connect(RestoreTimer, &QTimer::timeout, this, &TMainForm::RestoreTimerTimer);

  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

TSetting* TMainForm::Setting() const { return static_cast<TSetting*>(FSetting); }

void TMainForm::InitializeForm() {
  setFixedSize(905, 540);
  // Page layout: the list at the left, the profile commands at the top right,
  // the start/stop buttons under the list, the progress panel below them.
  const int pageWidth = 905;
  Label4->setGeometry(20, 12, 300, 20);
  lbProfileList->setGeometry(20, 36, pageWidth - 20 - 110 - 35, 190);
  int top = 36;
  for (QPushButton* button : {btnCreateProfile, btnModifyProfile, btnRemoveProfile, btnRemoveAllProfile}) {
    button->setGeometry(pageWidth - 20 - 110, top, 110, 25);
    top += 33;
  }
  const int commandsTop = lbProfileList->geometry().bottom() + 1 + 35;
  btnBackup->setGeometry(20, commandsTop, 125, 25);
  btnRestore->setGeometry(20 + 125 + 12, commandsTop, 125, 25);

  btnBackup->setText(QStringLiteral("&Start Backup"));
  btnRestore->setText(QStringLiteral("&Start Restore"));
  FInBackup = FInRestore = FIsStoppingBackup = FIsStoppingRestore = false;
  labStage->setText(QString::asprintf("Stage %u of 10 : ", 0u));
  labRemainingTime->setText(FormatElapsedTime(ElapsedFormat(), 0));

  const QString keyName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  FSetting = new TSetting(keyName);
  FSetting->LoadSetting();

  LoadProfileList();
}

void TMainForm::FinalizeForm() {
  if (!FSetting) return;
  FSetting->SaveSetting();
  delete FSetting;
  FSetting = nullptr;
}

void TMainForm::MainTabChanged(int tag) {
  if (tag != 1) return;
  // The progress panel sits under the profile list, 95 pixels below it.
  const QRect list(lbProfileList->mapTo(this, QPoint(0, 0)), lbProfileList->size());
  palProgress->setGeometry(list.left(), list.bottom() + 1 + 95, list.width(), 59);
}

void TMainForm::ShowMessageBox(TMsgDlgType kind, const QString& text) {
  TWexaMessageBox::Current().Show(this, kind, text);
}

void TMainForm::LoadProfileList() {
  lbProfileList->clear();
  auto names = MakeSlots();
  const int count = std::clamp(FEngine.ListProfiles(names.get()), 0, int(PELLUM_MAX_SLOTS));
  for (int i = 0; i < count; ++i) lbProfileList->addItem(TakeSlot(names[i]));
}

void TMainForm::SetControlsForBackup(bool enabled) {
  for (QPushButton* button : {btnCreateProfile, btnModifyProfile, btnRemoveProfile, btnRemoveAllProfile, btnRestore})
    button->setEnabled(enabled);
}

void TMainForm::SetControlsForRestore(bool enabled) {
  for (QPushButton* button : {btnCreateProfile, btnModifyProfile, btnRemoveProfile, btnRemoveAllProfile, btnBackup})
    button->setEnabled(enabled);
}

// ------------------------------------------------------------ profile commands

// Saves what the profile dialog holds under name and reports the result.
void TMainForm::SaveDialogProfile(const TProfileForm& dialog, const QString& name) {
  auto record = std::make_unique<ProfileExchange>();
  dialog.GetProfileExchange(*record);
  if (FEngine.SaveProfile(ToEngine(name), record.get()) & 0xFF)
    ShowMessageBox(TMsgDlgType::Information, Substitute("Save profile %1 successfully!", name));
  else
    ShowMessageBox(TMsgDlgType::Error, Substitute("Fail to save profile %1!", name));
}

void TMainForm::btnCreateProfileClick() {
  TProfileForm dialog(this, &FormSkin(), &ControlSkin());
  dialog.setWindowTitle(QStringLiteral("Create Backup Profile"));
  if (dialog.exec() != QDialog::Accepted) return;
  const QString name = dialog.txtName->text();
  lbProfileList->addItem(name);
  SaveDialogProfile(dialog, name);
}

void TMainForm::btnModifyProfileClick() {
  QListWidgetItem* selected = lbProfileList->selectedItems().value(0);
  if (!selected) {
    ShowMessageBox(TMsgDlgType::Warning, QStringLiteral("Please select the profile to be modified!"));
    return;
  }
  const QString oldName = selected->text();
  auto record = std::make_unique<ProfileExchange>();
  if (!(FEngine.LoadProfile(ToEngine(oldName), record.get()) & 0xFF)) {
    ShowMessageBox(TMsgDlgType::Error, Substitute("Fail to load profile %1!", oldName));
    return;
  }
  TProfileForm dialog(this, &FormSkin(), &ControlSkin());
  dialog.setWindowTitle(QStringLiteral("Modify Backup Profile"));
  dialog.SetProfileExchange(oldName, *record);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString name = dialog.txtName->text();
  selected->setText(name);
  SaveDialogProfile(dialog, name);
}

void TMainForm::btnRemoveProfileClick() {
  QListWidgetItem* selected = lbProfileList->selectedItems().value(0);
  if (!selected) {
    ShowMessageBox(TMsgDlgType::Warning, QStringLiteral("Please select the profile to be removed!"));
    return;
  }
  const QString name = selected->text();
  if (FEngine.DeleteProfile(ToEngine(name)) & 0xFF) {
    ShowMessageBox(TMsgDlgType::Information, Substitute("Delete profile %1 successfully!", name));
    delete lbProfileList->takeItem(lbProfileList->row(selected));
  } else {
    ShowMessageBox(TMsgDlgType::Error, Substitute("Fail to delete profile %1!", name));
  }
}

void TMainForm::btnRemoveAllProfileClick() {
  int deleted = 0;
  for (int i = lbProfileList->count() - 1; i >= 0; --i) {
    if (FEngine.DeleteProfile(ToEngine(lbProfileList->item(i)->text())) & 0xFF) {
      delete lbProfileList->takeItem(i);
      ++deleted;
    }
  }
  if (deleted > 0)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Delete %1 profiles successfully!").arg(deleted));
}

// ------------------------------------------------------------ backup and restore

const TMainForm::TRunCommand TMainForm::kBackupCommand = {
    &TMainForm::btnBackup,         &TMainForm::BackupTimer,      &TMainForm::FInBackup,
    &TMainForm::FIsStoppingBackup, "&Start Backup",              "&Stop Backup",
    &TMainForm::SetControlsForBackup};
const TMainForm::TRunCommand TMainForm::kRestoreCommand = {
    &TMainForm::btnRestore,         &TMainForm::RestoreTimer,     &TMainForm::FInRestore,
    &TMainForm::FIsStoppingRestore, "&Start Restore",             "&Stop Restore",
    &TMainForm::SetControlsForRestore};

void TMainForm::BeginRun(const TRunCommand& command) {
  this->*command.inRun = true;
  this->*command.isStopping = false;
  (this->*command.button)->setText(QString::fromLatin1(command.stopText));
  SetSkinElement(this->*command.button, "stopbutton");
  (this->*command.setControls)(false);
}

void TMainForm::EndRun(const TRunCommand& command) {
  this->*command.inRun = false;
  this->*command.isStopping = false;
  (this->*command.button)->setText(QString::fromLatin1(command.startText));
  SetSkinElement(this->*command.button, "startbutton");
  (this->*command.timer)->stop();
  (this->*command.setControls)(true);
  CloseIfAsked();
}

void TMainForm::btnBackupClick() {
  if (FInBackup) {
    FIsStoppingBackup = true;
    return;
  }
  BeginRun(kBackupCommand);
  Finally idle([this] { EndRun(kBackupCommand); });

  QListWidgetItem* selected = lbProfileList->selectedItems().value(0);
  if (!selected) {
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("Please select the profile to be backuped!"));
    return;
  }
  FStartTime = QDateTime::currentDateTime();
  BackupTimer->start();
  ShowElapsedTime();
  const bool successful = RunBackupThread(selected->text());
  BackupTimer->stop();
  if (FIsStoppingBackup)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("User aborts the backup process!"));
  else if (successful)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Backup completes successfully!"));
  else
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Backup fails!"));
}

void TMainForm::btnRestoreClick() {
  if (FInRestore) {
    FIsStoppingRestore = true;
    return;
  }
  BeginRun(kRestoreCommand);
  Finally idle([this] { EndRun(kRestoreCommand); });

  QListWidgetItem* selected = lbProfileList->selectedItems().value(0);
  if (!selected) {
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("Please select the profile to be restored!"));
    return;
  }
  const QString name = selected->text();
  auto setPaths = MakeSlots();
  auto timeTexts = MakeSlots();
  const int count =
      std::clamp(FEngine.ListTimePoints(ToEngine(name), setPaths.get(), timeTexts.get()), 0, int(PELLUM_MAX_SLOTS));
  if (count == 0) {
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("The profile does not contain any time point that can be restored!"));
    return;
  }
  TRestoreForm dialog(this, &FormSkin(), &ControlSkin());
  dialog.lbTimeList->clear();
  QStringList setFiles;
  for (int i = 0; i < count; ++i) {
    dialog.lbTimeList->addItem(TakeSlot(timeTexts[i]));
    setFiles << TakeSlot(setPaths[i]);
  }
  if (FEngine.ListTimePointItems) dialog.Browse(FEngine, name, setFiles);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString setFile =
      dialog.VersionSetPath().isEmpty() ? setFiles.value(dialog.TimePointIndex()) : dialog.VersionSetPath();
  const QString destination = dialog.Destination();

  FStartTime = QDateTime::currentDateTime();
  RestoreTimer->start();
  ShowElapsedTime();
  const bool successful = RunRestoreThread(name, setFile, destination, dialog.Selection());
  RestoreTimer->stop();
  if (FIsStoppingRestore)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("User aborts the Restore process!"));
  else if (successful)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Restore completes successfully!"));
  else
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Restore fails!"));
}

bool TMainForm::RunBackupThread(const QString& backupKeyName) {
  return RunWorker(new TBackupThread(this, backupKeyName, FEngine), FIsStoppingBackup);
}

bool TMainForm::RunRestoreThread(const QString& backupKeyName, const QString& srcFile, const QString& destDir,
                                 const QStringList& selection) {
  return RunWorker(new TRestoreThread(this, backupKeyName, srcFile, destDir, FEngine, selection), FIsStoppingRestore);
}

bool TMainForm::RunWorker(TWorkerThread* started, const bool& stopFlag) {
  std::unique_ptr<TWorkerThread> worker(started);
  bool finished = false;
  connect(worker.get(), &QThread::finished, this, [&finished] { finished = true; }, Qt::QueuedConnection);
  worker->start(QThread::TimeCriticalPriority);
  // Sleep until anything arrives (the worker's messages, timer ticks, clicks,
  // the worker's end); handle it; pass a stop request on to the worker.
  QEventLoop loop;
  while (!finished) {
    loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (stopFlag) worker->Terminate();
  }
  worker->Terminate();
  worker->WaitFor();
  return worker->IsSuccessful();
}

void TMainForm::ShowElapsedTime() {
  const double days = double(FStartTime.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
  labConsumedTime->setText(FormatElapsedTime(ElapsedFormat(), days));
}

void TMainForm::BackupTimerTimer() {
  if (FInBackup) ShowElapsedTime();
}

void TMainForm::RestoreTimerTimer() {
  if (FInRestore) ShowElapsedTime();
}

// ------------------------------------------------------------ engine messages

void TMainForm::HandleFormMessage(unsigned message, quintptr wParam, bool& handled) {
  switch (message) {
    case MSG_ERROR_TEXT:
      ShowMessageBox(TMsgDlgType::Information, FromEngine(reinterpret_cast<const char16_t*>(wParam)));
      break;
    case MSG_REMAINING_TIME:
      labRemainingTime->setText(FromEngine(reinterpret_cast<const char16_t*>(wParam)));
      break;
    case MSG_QUERY_STOP_BACKUP:
      *reinterpret_cast<int32_t*>(wParam) = FIsStoppingBackup ? -1 : 0;
      break;
    case MSG_QUERY_STOP_RESTORE:
      *reinterpret_cast<int32_t*>(wParam) = FIsStoppingRestore ? -1 : 0;
      break;
    default:
      handled = false;
      break;
  }
}

// ------------------------------------------------------------ closing

void TMainForm::closeEvent(QCloseEvent* event) {
  // A running backup or restore is not stopped by closing the window: the
  // window closes once the operation has ended.
  if (FInBackup || FInRestore) {
    FCloseRequested = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TMainForm::CloseIfAsked() {
  if (FCloseRequested) {
    FCloseRequested = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}
