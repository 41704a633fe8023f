#include "WexaPicker.h"

#include <QFileDialog>

#include "WexaDirDialog.h"

namespace {
TWexaPicker* g_installed = nullptr;
}

TWexaPicker& TWexaPicker::Current() {
  static TWexaStdPicker standard;
  return g_installed ? *g_installed : standard;
}

void TWexaPicker::Install(TWexaPicker* picker) { g_installed = picker; }

QString TWexaStdPicker::BrowseFolder(QWidget* parent, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

QString TWexaStdPicker::OpenFile(QWidget* parent, const QString& fileName) {
  return QFileDialog::getOpenFileName(parent, QString(), fileName, QStringLiteral("All files (*)"));
}

QString TWexaStdPicker::SelectDirectory(QWidget* parent, const QString& start) {
  TWexaDirDialog dialog(parent);
  dialog.SetDirectory(start);
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.Directory();
}
