// The profile dialog: name, method, sources, exclude patterns, destination,
// compression level, free-space threshold and offsite copy of one backup
// profile. It never calls the engine; the main window turns it into a
// ProfileExchange record and back, and hands it the test of an offsite remote.
#pragma once

#include <functional>

#include "Pellum.h"
#include "framework/WexaForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

class TProfileForm : public TWexaForm {
  Q_OBJECT
 public:
  TProfileForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin);

  // Fills the record from the dialog (the name is not part of it).
  void GetProfileExchange(ProfileExchange& record) const;
  // Fills the dialog from a stored profile and its name.
  void SetProfileExchange(const QString& name, const ProfileExchange& record);

  // The exclude patterns, one a line; blank lines are left out.
  QStringList Excludes() const;
  void SetExcludes(const QStringList& patterns);

  // Appends a source unless the list already holds it (ASCII case ignored).
  bool AddSource(const QString& path);

  // The names of the stored profiles, and the one this dialog edits (empty
  // when it creates one): a name is refused when another profile has it.
  void SetExistingNames(const QStringList& names, const QString& ownName);
  // Why the name typed cannot be a profile name; empty when it can.
  QString NameProblem() const;

  // What the "Test" button of the offsite copy does with the remote typed:
  // the sentence to show, and whether it is an error. Without a tester (an
  // engine without offsite copies) the offsite row is hidden.
  struct TOffsiteAnswer {
    bool ok = false;
    QString text;
  };
  void SetOffsiteTester(std::function<TOffsiteAnswer(const QString& remote)> tester);
  // Whether the dialog offers the offsite row (it has a tester).
  bool HasOffsite() const { return bool(FOffsiteTester); }

  QLineEdit* txtName;
  QComboBox* cmbMethod;
  QListWidget* lbSrcList;
  QPushButton* btnAddDir;
  QPushButton* btnAddFile;
  QPushButton* btnRemoveSelected;
  QPushButton* btnRemoveAll;
  QPlainTextEdit* txtExcludes;
  QLineEdit* txtDstDir;
  QPushButton* btnMoreDir;
  QComboBox* cmbCompressionLevel;
  QSpinBox* txtExtraSpace;
  QLabel* labOffsite;
  QLineEdit* txtOffsite;
  QPushButton* btnTestOffsite;
  QPushButton* btnOK;
  QLabel* labNameProblem;

 private:
  void FormCreate();
  void btnAddDirClick();
  void btnAddFileClick();
  void btnRemoveSelectedClick();
  void btnRemoveAllClick();
  void btnMoreDirClick();
  void btnOKClick();
  void btnTestOffsiteClick();
  void txtNameChange();
  // The checks of the paths, after the fields are filled: false keeps the
  // dialog open (the user has been told why).
  bool CheckSources();
  bool CheckDestination();

  QString FLastSrcDir;
  QString FLastSrcFile;
  QStringList FExistingNames;
  QString FOwnName;
  std::function<TOffsiteAnswer(const QString&)> FOffsiteTester;
};
