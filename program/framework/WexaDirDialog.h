// The directory-selection dialog: a list of places (the "drives" of this
// desktop), a folder tree and the path itself. The path may name a folder
// that does not exist yet: on OK the dialog asks whether to create it and
// creates it.
#pragma once

#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

class TWexaDirDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TWexaDirDialog(QWidget* parent = nullptr);

  void SetDirectory(const QString& path);
  // The confirmed folder (after OK), without a trailing separator.
  QString Directory() const;

  QComboBox* cmbDrive;
  QTreeView* tvFolders;
  QLineEdit* txtDirectory;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void cmbDriveChange(int index);
  void tvFoldersClick();
  void btnOKClick();

  QFileSystemModel* FModel;
  QString FDirectory;
};
