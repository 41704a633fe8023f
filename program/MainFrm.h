// The main window: the profile list, the profile commands, and the backup
// and restore commands with their start/stop buttons.
#pragma once

#include <QDateTime>

#include "Pellum.h"
#include "framework/WexaMain.h"

class QLabel;
class QListWidget;
class QTimer;
class TProfileForm;
class TSetting;
class TWorkerThread;

class TMainForm : public TWexaMainForm {
  Q_OBJECT
 public:
  // The engine table must outlive the window.
  explicit TMainForm(const PellumFunctions& engine, QWidget* parent = nullptr);
  ~TMainForm() override;

  void LoadProfileList();
  void SetControlsForBackup(bool enabled);
  void SetControlsForRestore(bool enabled);

  // Run a worker and wait for it while the window keeps handling events;
  // true when the engine call succeeded.
  bool RunBackupThread(const QString& backupKeyName);
  bool RunRestoreThread(const QString& backupKeyName, const QString& srcFile, const QString& destDir,
                        const QStringList& selection = {});

  bool InBackup() const { return FInBackup; }
  bool InRestore() const { return FInRestore; }
  bool IsStoppingBackup() const { return FIsStoppingBackup; }
  bool IsStoppingRestore() const { return FIsStoppingRestore; }
  TSetting* Setting() const;

  QLabel* Label4;
  QListWidget* lbProfileList;
  QPushButton* btnCreateProfile;
  QPushButton* btnModifyProfile;
  QPushButton* btnRemoveProfile;
  QPushButton* btnRemoveAllProfile;
  QPushButton* btnBackup;
  QPushButton* btnRestore;
  QTimer* BackupTimer;
  QTimer* RestoreTimer;

 protected:
  void HandleFormMessage(unsigned message, quintptr wParam, bool& handled) override;
  void InitializeForm() override;
  void FinalizeForm() override;
  void MainTabChanged(int tag) override;
  void ShowMessageBox(TMsgDlgType kind, const QString& text) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SaveDialogProfile(const TProfileForm& dialog, const QString& name);
  void btnCreateProfileClick();
  void btnModifyProfileClick();
  void btnRemoveProfileClick();
  void btnRemoveAllProfileClick();
  void btnBackupClick();
  void btnRestoreClick();
  void BackupTimerTimer();
  void RestoreTimerTimer();

  // What one start/stop command (backup or restore) switches while it runs.
  struct TRunCommand {
    QPushButton* TMainForm::*button;
    QTimer* TMainForm::*timer;
    bool TMainForm::*inRun;
    bool TMainForm::*isStopping;
    const char* startText;
    const char* stopText;
    void (TMainForm::*setControls)(bool enabled);
  };
  static const TRunCommand kBackupCommand;
  static const TRunCommand kRestoreCommand;
  // The button turns into its stop look and the conflicting commands are
  // disabled; EndRun puts everything back (and closes the window if asked).
  void BeginRun(const TRunCommand& command);
  void EndRun(const TRunCommand& command);

  bool RunWorker(TWorkerThread* worker, const bool& stopFlag);
  void ShowElapsedTime();
  void CloseIfAsked();

  const PellumFunctions& FEngine;
  bool FInBackup = false;
  bool FInRestore = false;
  bool FIsStoppingBackup = false;
  bool FIsStoppingRestore = false;
  bool FCloseRequested = false;
  QDateTime FStartTime;
};
