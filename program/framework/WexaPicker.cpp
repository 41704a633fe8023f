/*
 * Implements the picker seam: Current() returns a picker installed by the tests or else one
 * function-local TWexaStdPicker, and the standard picker wraps Qt's file dialogs and the program's
 * TWexaDirDialog. Each method runs one modal dialog and returns an empty string when it is
 * cancelled. OpenBackups uses a private QFileDialog subclass that can end with either a folder or
 * a single file.
 */
#include "WexaPicker.h"

#include <QFileDialog>
#include <QFileInfo>

#include "WexaDirDialog.h"

namespace {
// Not owned: Install keeps the pointer as given, and Current() uses it until it is replaced or set
// back to null.
TWexaPicker* g_installed = nullptr;

// A folder chooser that shows the profile copies too and takes one of them
// when it is chosen instead of a folder.
class TBackupsDialog : public QFileDialog {
 public:
  TBackupsDialog(QWidget* parent, const QString& start)
      : QFileDialog(parent, QStringLiteral("Open Backups in a Folder"), start) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setNameFilter(QStringLiteral("Tarnwell profile copies (*.tarnwell-profile)"));
    setLabelText(QFileDialog::Accept, QStringLiteral("&Open"));
  }
  QString Chosen() const { return m_chosen; }

  void accept() override {
    const QStringList files = selectedFiles();
    // A single existing file (a profile copy) goes straight to QDialog::accept, so the file itself
    // is returned and QFileDialog's folder handling is bypassed.
    if (files.size() == 1 && QFileInfo(files.first()).isFile()) {
      m_chosen = files.first();
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
    // A folder goes through QFileDialog's own checks, and its path is kept only if those checks
    // accept it.
    if (result() == QDialog::Accepted) m_chosen = selectedFiles().value(0);
  }

 private:
  QString m_chosen;
};
}  // namespace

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
  // A cancelled dialog gives an empty string, as the interface promises.
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.Directory();
}

QString TWexaStdPicker::OpenBackups(QWidget* parent, const QString& start) {
  TBackupsDialog dialog(parent, start);
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.Chosen();
}
