/*
 * Folder picker dialog. A folders-only QFileSystemModel feeds the tree, the place list sets the
 * tree's root, and clicking a folder copies its path into the text box. OK takes the typed text,
 * creates a missing folder once the user agrees, and accepts; Directory is meaningful only after
 * that.
 */
#include "WexaDirDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>

#include "WexaMessageBox.h"

namespace {

// Removes any number of trailing slashes but keeps a lone "/", so "/a/b//" becomes "/a/b".
QString WithoutTrailingSeparator(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

}  // namespace

TWexaDirDialog::TWexaDirDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DirDialog"));
  setWindowTitle(QStringLiteral("Select Directory"));
  resize(460, 420);

  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  // Watching from the root lets the tree show any folder, whichever place is chosen.
  FModel->setRootPath(QDir::rootPath());

  txtDirectory = new QLineEdit(this);
  txtDirectory->setObjectName(QStringLiteral("txtDirectory"));
  cmbDrive = new QComboBox(this);
  cmbDrive->setObjectName(QStringLiteral("cmbDrive"));
  cmbDrive->addItem(QStringLiteral("Home"), QDir::homePath());
  cmbDrive->addItem(QStringLiteral("Computer (/)"), QDir::rootPath());
  // These places are listed only where they exist as folders.
  for (const QString& place : {QStringLiteral("/media"), QStringLiteral("/mnt")}) {
    if (QFileInfo(place).isDir()) cmbDrive->addItem(place, place);
  }
  tvFolders = new QTreeView(this);
  tvFolders->setObjectName(QStringLiteral("tvFolders"));
  tvFolders->setModel(FModel);
  // Only the name column stays visible.
  for (int column = 1; column < FModel->columnCount(); ++column) tvFolders->hideColumn(column);
  tvFolders->header()->hide();

  btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* grid = new QGridLayout(this);
  auto* labDirectory = new QLabel(QStringLiteral("&Directory name:"), this);
  labDirectory->setBuddy(txtDirectory);
  auto* labDrive = new QLabel(QStringLiteral("Dri&ves:"), this);
  labDrive->setBuddy(cmbDrive);
  grid->addWidget(labDirectory, 0, 0);
  grid->addWidget(txtDirectory, 1, 0);
  grid->addWidget(tvFolders, 2, 0);
  grid->addWidget(labDrive, 3, 0);
  grid->addWidget(cmbDrive, 4, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 5, 0);

  connect(cmbDrive, &QComboBox::activated, this, &TWexaDirDialog::cmbDriveChange);
  connect(tvFolders, &QTreeView::clicked, this, &TWexaDirDialog::tvFoldersClick);
  connect(btnOK, &QPushButton::clicked, this, &TWexaDirDialog::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The tree starts at the first place, the home folder.
  cmbDriveChange(0);
}

void TWexaDirDialog::SetDirectory(const QString& path) {
  txtDirectory->setText(path);
  // Open the tree at the deepest existing folder of the path.
  QFileInfo info(path.isEmpty() ? QDir::homePath() : path);
  while (!info.isDir() && info.absoluteFilePath() != QDir::rootPath()) info = QFileInfo(info.absolutePath());
  const QModelIndex index = FModel->index(info.absoluteFilePath());
  if (index.isValid()) {
    tvFolders->setCurrentIndex(index);
    tvFolders->scrollTo(index);
  }
}

QString TWexaDirDialog::Directory() const { return FDirectory; }

void TWexaDirDialog::cmbDriveChange(int index) {
  const QString place = cmbDrive->itemData(index).toString();
  const QModelIndex root = FModel->index(place);
  tvFolders->setRootIndex(root);
}

void TWexaDirDialog::tvFoldersClick() {
  // Uses the current index, which the click has just set.
  txtDirectory->setText(FModel->filePath(tvFolders->currentIndex()));
}

void TWexaDirDialog::btnOKClick() {
  const QString path = WithoutTrailingSeparator(QDir::cleanPath(txtDirectory->text().trimmed()));
  // Blank text leaves the dialog open and shows no message.
  if (txtDirectory->text().trimmed().isEmpty()) return;
  if (!QFileInfo(path).isDir()) {
    // Answering no keeps the dialog open with the text unchanged.
    if (!TWexaMessageBox::Current().Ask(this, QStringLiteral("The specified directory does not exist. Create it?")))
      return;
    // mkpath creates every missing level, so a path like new/deeper needs only one confirmation.
    if (!QDir().mkpath(path)) {
      TWexaMessageBox::Current().Show(this, TMsgDlgType::Error, QStringLiteral("Unable to create directory."));
      return;
    }
  }
  FDirectory = path;
  accept();
}
