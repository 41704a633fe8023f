/*
 * Modal dialog base that stacks the control skin's style sheet and then the form skin's, adds a
 * Close button that rejects, fits the dialog into its screen on its first showing only, and sends
 * every message box through the box TWexaMessageBox::Current returns.
 */
#include "WexaForm.h"

#include <QPushButton>

#include "WexaScreen.h"
#include "WexaSkin.h"

TWexaForm::TWexaForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin)
    : QDialog(owner) {
  setModal(true);
  QString styleSheet;
  if (controlSkin) styleSheet += controlSkin->StyleSheet;
  // The form skin comes after the control skin, so its rules win where both style the same thing
  // with equal specificity.
  if (formSkin) styleSheet += QLatin1Char('\n') + formSkin->StyleSheet;
  if (!styleSheet.isEmpty()) setStyleSheet(styleSheet);

  btnClose = new QPushButton(QStringLiteral("&Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TWexaForm::showEvent(QShowEvent* event) {
  if (!FFitted) {
    FFitted = true;
    FitIntoScreen(this);
  }
  QDialog::showEvent(event);
}

void TWexaForm::ShowMessage(TMsgDlgType kind, const QString& text) {
  TWexaMessageBox::Current().Show(this, kind, text);
}
