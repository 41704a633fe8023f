// The restore options dialog: which time point to restore, and where to.
#pragma once

#include "framework/WexaForm.h"

class QCheckBox;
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

  QListWidget* lbTimeList;
  QLineEdit* txtDstDir;
  QPushButton* btnMoreDir;
  QCheckBox* chkRestoreToOriginalDir;
  QPushButton* btnOK;

 private:
  void chkRestoreToOriginalDirClick();
  void btnMoreDirClick();
  void btnOKClick();
};
