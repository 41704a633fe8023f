#include "WexaMessageBox.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
TWexaMessageBox* g_installed = nullptr;

QMessageBox::Icon IconOf(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::Information: return QMessageBox::Information;
    case TMsgDlgType::Warning: return QMessageBox::Warning;
    case TMsgDlgType::Error: return QMessageBox::Critical;
    case TMsgDlgType::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

TWexaMessageBox& TWexaMessageBox::Current() {
  static TWexaStdMessageBox standard;
  return g_installed ? *g_installed : standard;
}

void TWexaMessageBox::Install(TWexaMessageBox* box) { g_installed = box; }

QString MessageCaption(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::Information: return QStringLiteral("Information");
    case TMsgDlgType::Warning: return QStringLiteral("Warning");
    case TMsgDlgType::Error: return QStringLiteral("Error");
    case TMsgDlgType::Confirmation: return QStringLiteral("Confirm");
  }
  return QString();
}

void TWexaStdMessageBox::Show(QWidget* parent, const TMessage& message) {
  QMessageBox box(IconOf(message.kind), MessageCaption(message.kind), message.text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  if (!message.informative.isEmpty()) box.setInformativeText(message.informative);
  if (!message.details.isEmpty()) box.setDetailedText(message.details);
  box.exec();
}

bool TWexaStdMessageBox::Ask(QWidget* parent, const TQuestion& question) {
  QMessageBox box(QMessageBox::Question, MessageCaption(TMsgDlgType::Confirmation), question.text,
                  QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  if (!question.informative.isEmpty()) box.setInformativeText(question.informative);
  QPushButton* yes = box.addButton(question.yesText, QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(question.noText, QMessageBox::RejectRole);
  box.setDefaultButton(question.yesText == QStringLiteral("&Yes") ? yes : no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

QString TWexaStdMessageBox::AskText(QWidget* parent, const TQuestion& question, const QString& text) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(MessageCaption(TMsgDlgType::Confirmation));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setLabelText(question.informative.isEmpty() ? question.text
                                                     : question.text + QStringLiteral("\n\n") + question.informative);
  dialog.setTextValue(text);
  dialog.setOkButtonText(question.yesText);
  dialog.setCancelButtonText(question.noText);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QString typed = dialog.textValue();
  return typed.isNull() ? QStringLiteral("") : typed;
}
