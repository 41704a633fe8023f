// The main window: the profile list with each profile's status, the time
// points of the selected profile, the profile commands, and the backup and
// restore commands with their start/stop buttons and the progress panel.
#pragma once

#include <QDateTime>
#include <memory>

#include "Pellum.h"
#include "ProfileStatus.h"
#include "framework/WexaMain.h"

class QLabel;
class QMenu;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TNotifier;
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
  TNotifier* Notifier() const { return FNotifier.get(); }

  // Names in list order, and the selected one (empty when none).
  QStringList ProfileNames() const;
  QString SelectedProfile() const;

  // Profile list columns.
  enum { colName, colMethod, colDestination, colLastBackup, colTimePoints };
  // Time point columns.
  enum { colTime, colKind, colSize, colSealed };

  QLabel* Label4;
  QTreeWidget* lbProfileList;
  QLabel* labTimePoints;
  QTreeWidget* lvTimePoints;
  QPushButton* btnCreateProfile;
  QPushButton* btnModifyProfile;
  QPushButton* btnRemoveProfile;
  QPushButton* btnRemoveAllProfile;
  QPushButton* btnBackup;
  QPushButton* btnRestore;
  QLabel* labCounts;
  QTimer* BackupTimer;
  QTimer* RestoreTimer;
  QMenu* mnuProfile;
  QAction* actCreateProfile;
  QAction* actModifyProfile;
  QAction* actRemoveProfile;
  QAction* actRemoveAllProfile;
  QAction* actBackup;
  QAction* actRestore;
  QAction* actOpenBackups;
  QAction* actSchedule;
  QAction* actSourceItems;

 protected:
  void HandleFormMessage(unsigned message, quintptr wParam, bool& handled) override;
  void InitializeForm() override;
  void FinalizeForm() override;
  void MainTabChanged(int tag) override;
  void ShowMessageBox(TMsgDlgType kind, const QString& text) override;
  void closeEvent(QCloseEvent* event) override;
  // Coming back to the window reads every profile's status again: a run from
  // a schedule or the command line may have ended meanwhile.
  void changeEvent(QEvent* event) override;

 private:
  bool SaveDialogProfile(const TProfileForm& dialog, const QString& name);
  // Gives the dialog the offsite row (with its test) and, for an existing
  // profile, its offsite remote; nothing when the engine has no offsite copy.
  void PrepareOffsite(TProfileForm& dialog, const QString& name) const;
  void btnCreateProfileClick();
  void btnModifyProfileClick();
  void btnRemoveProfileClick();
  void btnRemoveAllProfileClick();
  // File > Open Backups in a Folder…: a profile made from the profile copy
  // beside backup set files (a new machine, a lost profile folder).
  void OpenBackupsClick();
  // Profile > Schedule Backups…: when the selected profile backs itself up.
  void ScheduleClick();
  // Profile > What a Backup Stores…: the items a backup would store now.
  void SourceItemsClick();
  void btnBackupClick();
  void btnRestoreClick();
  void BackupTimerTimer();
  void RestoreTimerTimer();
  void lbProfileListSelectionChanged();

  // What one start/stop command (backup or restore) switches while it runs.
  struct TRunCommand {
    QPushButton* TMainForm::*button;
    QTimer* TMainForm::*timer;
    bool TMainForm::*inRun;
    bool TMainForm::*isStopping;
    const char* startText;
    const char* stopText;
    const char* noun;  // "Backup", "Restore"
    void (TMainForm::*setControls)(bool enabled);
  };
  static const TRunCommand kBackupCommand;
  static const TRunCommand kRestoreCommand;
  // The button turns into its stop look and the conflicting commands are
  // disabled; EndRun puts everything back (and closes the window if asked).
  void BeginRun(const TRunCommand& command, const QString& profile);
  void EndRun(const TRunCommand& command);
  // Gauge, texts and counts back to the start of a run.
  void ClearProgressPanel();
  // The outcome of a run: "completed", "failed" or "stopped".
  void ShowOutcome(const TRunCommand& command, const QString& outcome);
  bool Quitting() const { return FCloseRequested; }

  bool RunWorker(TWorkerThread* worker, const bool& stopFlag);
  void ShowElapsedTime();
  void ShowRemainingTime();
  void CloseIfAsked();
  // Enables every command exactly when it can run.
  void UpdateCommands();
  // Adds or refreshes the row of a profile.
  QTreeWidgetItem* ShowProfile(const QString& name, QTreeWidgetItem* row = nullptr);
  void ShowTimePoints();
  QTreeWidgetItem* SelectedRow() const;
  QTreeWidgetItem* RowOf(const QString& name) const;
  // An engine text as an Error box: what failed, the path and the cause, the
  // text itself as details. A text that names no path gets the sources of
  // the running backup that are missing, the likeliest reason.
  void ShowEngineError(const QString& text);
  // An Error box for a failed profile command (save, rename, delete): the
  // failure, then why, in the engine's numbered text when it gives one.
  // Called right after the failed call (the engine keeps the text per thread).
  void ShowProfileError(const QString& failure);
  // The engine's text of the last failed profile call of this thread, or empty.
  QString ProfileErrorText() const;
  // One box for the warnings of the run that just ended (none: no box).
  void ShowRunWarnings(const QString& noun);

  const PellumFunctions& FEngine;
  std::unique_ptr<TStatusSource> FStatus;
  std::unique_ptr<TNotifier> FNotifier;
  bool FInBackup = false;
  bool FInRestore = false;
  bool FIsStoppingBackup = false;
  bool FIsStoppingRestore = false;
  bool FCloseRequested = false;
  QString FRunProfile;
  QStringList FRunSources;  // the sources of the backup that runs
  QDateTime FStartTime;
  // Progress of the current run: percent, the one before, and when work
  // proper began (the engine reports 10 percent once it has measured it).
  int FLastPercent = 0;
  int FPreviousPercent = 0;
  QDateTime FWorkStart;
  // The engine's warnings of the current run (MSG_WARNING_TEXT), in order.
  QStringList FRunWarnings;
};
