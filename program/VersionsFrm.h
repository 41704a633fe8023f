// The versions of one file over every time point of a profile, each distinct
// content once; one of them can be restored into a chosen folder.
#pragma once

#include "Pellum.h"
#include "framework/WexaForm.h"

class QLabel;
class QTreeWidget;

class TVersionsForm : public TWexaForm {
  Q_OBJECT
 public:
  TVersionsForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin);

  // Lists the versions of path; false (with the engine's error shown in the
  // dialog) when the engine cannot list them.
  bool ShowVersions(const PellumFunctions& engine, const QString& profileName, const QString& path);

  // After "Restore to...": the set file of the chosen version's first time
  // point, the file's path and the folder chosen.
  QString ChosenSetPath() const { return FChosenSetPath; }
  QString ChosenPath() const { return FPath; }
  QString ChosenFolder() const { return FChosenFolder; }

  QLabel* labPath;
  QTreeWidget* lvVersions;
  QPushButton* btnRestoreTo;

 private:
  void btnRestoreToClick();

  QString FPath;
  QString FChosenSetPath;
  QString FChosenFolder;
};
