#include "WexaMessageBox.h"

#include <QMessageBox>

namespace {
TWexaMessageBox* g_installed = nullptr;
}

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

void TWexaStdMessageBox::Show(QWidget* parent, TMsgDlgType kind, const QString& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == TMsgDlgType::Warning) icon = QMessageBox::Warning;
  if (kind == TMsgDlgType::Error) icon = QMessageBox::Critical;
  if (kind == TMsgDlgType::Confirmation) icon = QMessageBox::Question;
  QMessageBox box(icon, MessageCaption(kind), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool TWexaStdMessageBox::Ask(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, MessageCaption(TMsgDlgType::Confirmation), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}
