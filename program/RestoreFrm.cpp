/*
 * Builds the restore options dialog and turns the user's choices into the values the caller reads
 * after OK. Without Browse the dialog can only pick a whole time point. Browse hands it an engine,
 * a profile and the set paths in list order, so the item tree follows the selected row and the OK
 * check can demand checked items. Choosing a file version through the tree's Versions request
 * accepts the dialog at once. From then on, Selection and Destination answer from the stored
 * version instead of the tree and folder fields. OK validates the time point, then the folder,
 * then the items, and stops at the first failure.
 */
#include "RestoreFrm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <iterator>

#include "RestoreTree.h"
#include "VersionsFrm.h"
#include "framework/WexaPicker.h"
#include "framework/WexaText.h"

TRestoreForm::TRestoreForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin)
    : TWexaForm(owner, formSkin, controlSkin) {
  setObjectName(QStringLiteral("RestoreForm"));
  setWindowTitle(QStringLiteral("Restore Options"));
  // Wide enough for the item tree's three columns; the height fits a
  // 1024x600 screen.
  resize(600, 540);
  btnClose->setText(QStringLiteral("&Cancel"));

  lbTimeList = new QListWidget(this);
  lbTimeList->setObjectName(QStringLiteral("lbTimeList"));
  lbTimeList->setSelectionMode(QAbstractItemView::SingleSelection);
  txtDstDir = new QLineEdit(this);
  txtDstDir->setObjectName(QStringLiteral("txtDstDir"));
  btnMoreDir = new QPushButton(QStringLiteral("..."), this);
  btnMoreDir->setObjectName(QStringLiteral("btnMoreDir"));
  btnMoreDir->setFixedWidth(32);
  chkRestoreToOriginalDir = new QCheckBox(QStringLiteral("Restore to Original &Locations"), this);
  chkRestoreToOriginalDir->setObjectName(QStringLiteral("chkRestoreToOriginalDir"));
  tvRestoreTree = new TRestoreTree(this);
  btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  for (QPushButton* button : {btnOK, btnClose}) button->setMinimumWidth(96);
  btnMoreDir->setToolTip(QStringLiteral("Choose the folder"));
  btnMoreDir->setAccessibleName(QStringLiteral("Choose the folder to restore into"));

  auto* labTime = new QLabel(QStringLiteral("&Please select the time point to be restored:"), this);
  labTime->setBuddy(lbTimeList);
  auto* labDir = new QLabel(QStringLiteral("&Restore to Directory:"), this);
  labDir->setBuddy(txtDstDir);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(18, 16, 18, 16);
  grid->setVerticalSpacing(8);
  auto* labItems = new QLabel(QStringLiteral("&Items to be restored:"), this);
  labItems->setBuddy(tvRestoreTree->tvItems);
  grid->addWidget(labTime, 0, 0);
  grid->addWidget(lbTimeList, 1, 0);
  grid->addWidget(labItems, 2, 0);
  grid->addWidget(tvRestoreTree, 3, 0);
  grid->addWidget(labDir, 4, 0);
  auto* destination = new QHBoxLayout;
  destination->addWidget(txtDstDir);
  destination->addWidget(btnMoreDir);
  grid->addLayout(destination, 5, 0);
  grid->addWidget(chkRestoreToOriginalDir, 6, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  grid->addLayout(buttons, 7, 0);
  grid->setRowStretch(1, 1);
  grid->setRowStretch(3, 3);

  // Each widget is chained to the next, which fixes Tab movement through the time list, the tree's
  // filter, items and Versions button, the folder row, the check box and the buttons.
  QWidget* order[] = {lbTimeList, tvRestoreTree->txtFilter, tvRestoreTree->tvItems, tvRestoreTree->btnVersions,
                      txtDstDir, btnMoreDir, chkRestoreToOriginalDir, btnOK, btnClose};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  lbTimeList->setFocus();

  connect(chkRestoreToOriginalDir, &QCheckBox::toggled, this, &TRestoreForm::chkRestoreToOriginalDirClick);
  connect(btnMoreDir, &QPushButton::clicked, this, &TRestoreForm::btnMoreDirClick);
  connect(btnOK, &QPushButton::clicked, this, &TRestoreForm::btnOKClick);
  // QList::value gives an empty path for a row outside FSetPaths, such as -1 when the list is
  // cleared. Without an engine from Browse, the tree is left alone.
  connect(lbTimeList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (FEngine) tvRestoreTree->ShowTimePoint(FSetPaths.value(row));
  });
  connect(tvRestoreTree, &TRestoreTree::versionsRequested, this, &TRestoreForm::tvRestoreTreeVersionsRequested);
  // Runs once so the folder field and button start out matching the unchecked box.
  chkRestoreToOriginalDirClick();
}

// This reads the selected item rather than the current row, so a row made current without being
// selected still counts as no choice and gives -1.
int TRestoreForm::TimePointIndex() const {
  const auto selected = lbTimeList->selectedItems();
  return selected.isEmpty() ? -1 : lbTimeList->row(selected.first());
}

// A chosen version takes precedence over both the check box and the typed folder. Only one
// trailing slash is removed, and only from texts longer than one character, so "/" stays "/" and
// never becomes the empty text that stands for the original locations.
QString TRestoreForm::Destination() const {
  if (!FVersionSetPath.isEmpty()) return FVersionFolder;
  if (chkRestoreToOriginalDir->isChecked()) return QString();
  QString directory = txtDstDir->text();
  if (directory.size() > 1 && directory.endsWith(QLatin1Char('/'))) directory.chop(1);
  return directory;
}

void TRestoreForm::Browse(const PellumFunctions& engine, const QString& profileName, const QStringList& setPaths) {
  FEngine = &engine;
  FProfileName = profileName;
  FSetPaths = setPaths;
  tvRestoreTree->SetProfile(&engine, profileName);
  // If no row is selected yet, the index is -1 and the tree is given an empty path.
  tvRestoreTree->ShowTimePoint(FSetPaths.value(TimePointIndex()));
}

QStringList TRestoreForm::Selection() const {
  if (!FVersionSetPath.isEmpty()) return {FVersionPath};
  // An empty list means the whole time point: this is the case with no engine and when the tree
  // reports its whole time point as chosen.
  if (!FEngine || tvRestoreTree->WholeTimePoint()) return {};
  return tvRestoreTree->CheckedPaths();
}

void TRestoreForm::tvRestoreTreeVersionsRequested(const QString& path) {
  if (!FEngine) return;
  TVersionsForm versions(this, nullptr, nullptr);
  versions.ShowVersions(*FEngine, FProfileName, path);
  // If the versions dialog is cancelled, this dialog stays open and nothing stored changes.
  if (versions.exec() != QDialog::Accepted) return;
  FVersionSetPath = versions.ChosenSetPath();
  FVersionPath = versions.ChosenPath();
  FVersionFolder = versions.ChosenFolder();
  accept();
}

void TRestoreForm::chkRestoreToOriginalDirClick() {
  const bool own = !chkRestoreToOriginalDir->isChecked();
  // The typed text is kept while disabled, so unticking restores the earlier folder.
  txtDstDir->setEnabled(own);
  btnMoreDir->setEnabled(own);
}

void TRestoreForm::btnMoreDirClick() {
  const QString folder = TWexaPicker::Current().SelectDirectory(this, txtDstDir->text());
  // An empty answer from the picker, as on cancel, leaves the typed folder unchanged.
  if (!folder.isEmpty()) txtDstDir->setText(folder);
}

void TRestoreForm::btnOKClick() {
  if (TimePointIndex() < 0) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Please select the time point to be restored!"));
    return;
  }
  // Whitespace-only text counts as empty here, although Destination passes the untrimmed text
  // through.
  if (!chkRestoreToOriginalDir->isChecked() && TrimBlanks(txtDstDir->text()).isEmpty()) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Restore destination directory is empty!"));
    return;
  }
  // Checked items are demanded only once Browse has supplied an engine and the tree is not set to
  // the whole time point.
  if (FEngine && !tvRestoreTree->WholeTimePoint() && tvRestoreTree->CheckedPaths().isEmpty()) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Please select the items to be restored!"));
    return;
  }
  accept();
}
