// Base of the program's dialogs: the skins handed down by the main window,
// the close button, and the dialog's own message boxes.
#pragma once

#include <QDialog>

#include "WexaMessageBox.h"

class QPushButton;
struct TWexaSkin;

class TWexaForm : public QDialog {
  Q_OBJECT
 public:
  // formSkin styles the dialog frame, controlSkin its controls; either may be null.
  TWexaForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin);

  // "&Close": closes the dialog with the cancel result.
  QPushButton* btnClose;

 protected:
  // Every message box of a dialog goes through here.
  void ShowMessage(TMsgDlgType kind, const QString& text);
  // The first showing fits the dialog into its screen.
  void showEvent(QShowEvent* event) override;

 private:
  bool FFitted = false;
};
