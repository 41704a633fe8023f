// The restore options dialog: which time point to restore, and where to.
#pragma once

#include "Pellum.h"
#include "framework/WexaForm.h"

class QCheckBox;
class TRestoreTree;
class QLineEdit;
class QListWidget;

class TRestoreForm : public TWexaForm {
  Q_OBJECT
 public:
  TRestoreForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin);

  // After OK: the chosen line, the slot index of the time point.
  int TimePointIndex() const;
  // After OK: empty for the original locations, else the directory text with
  // one trailing separator removed (the root folder "/" stays as it is).
  QString Destination() const;

  // Lets the dialog show the items of the chosen time point (setPaths in
  // the order of lbTimeList) for restoring a selection, and the versions of
  // a file. Without it the dialog restores whole time points only.
  void Browse(const PellumFunctions& engine, const QString& profileName, const QStringList& setPaths);
  // After OK: the items to restore, empty for the whole time point.
  QStringList Selection() const;
  // After OK from "Versions...": the set file of the chosen version (empty
  // otherwise); Selection() then holds the file and Destination() the folder.
  QString VersionSetPath() const { return FVersionSetPath; }

  QListWidget* lbTimeList;
  QLineEdit* txtDstDir;
  QPushButton* btnMoreDir;
  QCheckBox* chkRestoreToOriginalDir;
  QPushButton* btnOK;
  TRestoreTree* tvRestoreTree;

 private:
  void chkRestoreToOriginalDirClick();
  void btnMoreDirClick();
  void btnOKClick();
  void tvRestoreTreeVersionsRequested(const QString& path);

  const PellumFunctions* FEngine = nullptr;
  QString FProfileName;
  QStringList FSetPaths;
  QString FVersionSetPath, FVersionPath, FVersionFolder;
};
