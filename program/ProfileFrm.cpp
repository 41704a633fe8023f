#include "ProfileFrm.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "framework/WexaPicker.h"
#include "framework/WexaText.h"

namespace {

// Backup methods in the order of cmbMethod.
const int kMethods[] = {PELLUM_METHOD_FULL, PELLUM_METHOD_INCREMENTAL, PELLUM_METHOD_DIFFERENTIAL};
// Deflate levels in the order of cmbCompressionLevel: None, Normal, High, Max.
const int kLevels[] = {PELLUM_LEVEL_NONE, PELLUM_LEVEL_NORMAL, PELLUM_LEVEL_HIGH, PELLUM_LEVEL_MAX};
constexpr int kMethodIncremental = 1;
constexpr int kLevelNormal = 1;

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* Prompt(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TProfileForm::TProfileForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin)
    : TWexaForm(owner, formSkin, controlSkin) {
  setObjectName(QStringLiteral("ProfileForm"));
  setWindowTitle(QStringLiteral("Create Backup Profile"));
  setFixedSize(582, 513);
  btnClose->setText(QStringLiteral("&Cancel"));

  txtName = Named(new QLineEdit(this), "txtName");
  cmbMethod = Named(new QComboBox(this), "cmbMethod");
  cmbMethod->addItems({QStringLiteral("Full"), QStringLiteral("Incremental"), QStringLiteral("Differential")});
  lbSrcList = Named(new QListWidget(this), "lbSrcList");
  lbSrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  btnAddDir = Named(new QPushButton(QStringLiteral("Add &Directory"), this), "btnAddDir");
  btnAddFile = Named(new QPushButton(QStringLiteral("Add &File"), this), "btnAddFile");
  btnRemoveSelected = Named(new QPushButton(QStringLiteral("&Remove Selected"), this), "btnRemoveSelected");
  btnRemoveAll = Named(new QPushButton(QStringLiteral("Remove &All"), this), "btnRemoveAll");
  txtDstDir = Named(new QLineEdit(this), "txtDstDir");
  btnMoreDir = Named(new QPushButton(QStringLiteral("..."), this), "btnMoreDir");
  btnMoreDir->setFixedWidth(32);
  cmbCompressionLevel = Named(new QComboBox(this), "cmbCompressionLevel");
  cmbCompressionLevel->addItems({QStringLiteral("None"), QStringLiteral("Normal"), QStringLiteral("High"), QStringLiteral("Max")});
  txtExtraSpace = Named(new QSpinBox(this), "txtExtraSpace");
  txtExtraSpace->setRange(1, 65536);
  txtExtraSpace->setSingleStep(1);
  txtExtraSpace->setValue(1);
  txtExtraSpace->setMinimumWidth(90);
  btnOK = Named(new QPushButton(QStringLiteral("&OK"), this), "btnOK");
  btnOK->setDefault(true);
  for (QPushButton* button : {btnAddDir, btnAddFile, btnRemoveSelected, btnRemoveAll}) button->setFixedSize(132, 27);
  for (QPushButton* button : {btnOK, btnClose}) button->setFixedSize(96, 27);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(18, 16, 18, 16);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  grid->addWidget(Prompt(this, QStringLiteral("&Backup Name:"), txtName), 0, 0);
  grid->addWidget(txtName, 0, 1, 1, 2);
  grid->addWidget(Prompt(this, QStringLiteral("&Backup Method:"), cmbMethod), 1, 0);
  grid->addWidget(cmbMethod, 1, 1);
  grid->addWidget(Prompt(this, QStringLiteral("&Backup Source:"), lbSrcList), 2, 0, 1, 3);
  auto* sourceButtons = new QVBoxLayout;
  sourceButtons->setSpacing(6);
  for (QPushButton* button : {btnAddDir, btnAddFile, btnRemoveSelected, btnRemoveAll}) sourceButtons->addWidget(button);
  sourceButtons->addStretch();
  grid->addWidget(lbSrcList, 3, 0, 1, 2);
  grid->addLayout(sourceButtons, 3, 2);
  grid->addWidget(Prompt(this, QStringLiteral("&Backup to Directory:"), txtDstDir), 4, 0, 1, 3);
  auto* destination = new QHBoxLayout;
  destination->addWidget(txtDstDir);
  destination->addWidget(btnMoreDir);
  grid->addLayout(destination, 5, 0, 1, 3);
  grid->addWidget(Prompt(this, QStringLiteral("&Compression Level:"), cmbCompressionLevel), 6, 0);
  grid->addWidget(cmbCompressionLevel, 6, 1);
  grid->addWidget(Prompt(this, QStringLiteral("Notify me when free disk space is less than:"), txtExtraSpace), 7, 0);
  auto* space = new QHBoxLayout;
  space->addWidget(txtExtraSpace);
  space->addWidget(new QLabel(QStringLiteral("GB"), this));
  space->addStretch();
  grid->addLayout(space, 7, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  grid->addLayout(buttons, 8, 0, 1, 3);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);

  // Keyboard order follows the form from top to bottom; the name comes first.
  QWidget* order[] = {txtName, cmbMethod, lbSrcList, btnAddDir, btnAddFile, btnRemoveSelected, btnRemoveAll,
                      txtDstDir, btnMoreDir, cmbCompressionLevel, txtExtraSpace, btnOK, btnClose};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  txtName->setFocus();

  connect(btnAddDir, &QPushButton::clicked, this, &TProfileForm::btnAddDirClick);
  connect(btnAddFile, &QPushButton::clicked, this, &TProfileForm::btnAddFileClick);
  connect(btnRemoveSelected, &QPushButton::clicked, this, &TProfileForm::btnRemoveSelectedClick);
  connect(btnRemoveAll, &QPushButton::clicked, this, &TProfileForm::btnRemoveAllClick);
  connect(btnMoreDir, &QPushButton::clicked, this, &TProfileForm::btnMoreDirClick);
  connect(btnOK, &QPushButton::clicked, this, &TProfileForm::btnOKClick);
  FormCreate();
}

void TProfileForm::FormCreate() {
  FLastSrcDir.clear();
  FLastSrcFile.clear();
  cmbMethod->setCurrentIndex(kMethodIncremental);
  cmbCompressionLevel->setCurrentIndex(kLevelNormal);
}

bool TProfileForm::AddSource(const QString& path) {
  for (int i = 0; i < lbSrcList->count(); ++i)
    if (SameTextAscii(lbSrcList->item(i)->text(), path)) return false;
  lbSrcList->addItem(path);
  return true;
}

void TProfileForm::btnAddDirClick() {
  const QString start = QFileInfo(FLastSrcDir).isDir() ? FLastSrcDir : QString();
  const QString folder =
      TWexaPicker::Current().BrowseFolder(this, QStringLiteral("Select directory to be backuped"), start);
  if (folder.isEmpty()) return;
  if (AddSource(folder))
    FLastSrcDir = folder;
  else
    ShowMessage(TMsgDlgType::Warning, QStringLiteral("%1 already exists in backup source list!").arg(folder));
}

void TProfileForm::btnAddFileClick() {
  const QString file = TWexaPicker::Current().OpenFile(this, FLastSrcFile);
  if (file.isEmpty()) return;
  if (AddSource(file))
    FLastSrcFile = file;
  else
    ShowMessage(TMsgDlgType::Warning, QStringLiteral("%1 already exists in backup source list!").arg(file));
}

void TProfileForm::btnRemoveSelectedClick() {
  for (int i = lbSrcList->count() - 1; i >= 0; --i)
    if (lbSrcList->item(i)->isSelected()) delete lbSrcList->takeItem(i);
}

void TProfileForm::btnRemoveAllClick() { lbSrcList->clear(); }

void TProfileForm::btnMoreDirClick() {
  const QString folder = TWexaPicker::Current().SelectDirectory(this, txtDstDir->text());
  if (!folder.isEmpty()) txtDstDir->setText(folder);
}

void TProfileForm::btnOKClick() {
  if (TrimBlanks(txtName->text()).isEmpty()) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Backup name is empty!"));
    return;
  }
  if (lbSrcList->count() == 0) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Backup source list is empty!"));
    return;
  }
  if (TrimBlanks(txtDstDir->text()).isEmpty()) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Backup destination directory is empty!"));
    return;
  }
  accept();
}

void TProfileForm::GetProfileExchange(ProfileExchange& record) const {
  record.method = kMethods[std::clamp(cmbMethod->currentIndex(), 0, 2)];
  const int count = std::min(lbSrcList->count(), int(PELLUM_MAX_SLOTS));
  record.sourceCount = count;
  for (int i = 0; i < count; ++i) PutSlot(record.sources[i], lbSrcList->item(i)->text());
  PutSlot(record.destination, txtDstDir->text());
  record.compressionLevel = kLevels[std::clamp(cmbCompressionLevel->currentIndex(), 0, 3)];
  record.freeSpaceMargin = txtExtraSpace->value();
}

void TProfileForm::SetProfileExchange(const QString& name, const ProfileExchange& record) {
  txtName->setText(name);
  for (int i = 0; i < 3; ++i)
    if (record.method == kMethods[i]) cmbMethod->setCurrentIndex(i);
  const int count = std::clamp(record.sourceCount, 0, int(PELLUM_MAX_SLOTS));
  for (int i = 0; i < count; ++i) lbSrcList->addItem(TakeSlot(record.sources[i]));
  txtDstDir->setText(TakeSlot(record.destination));
  for (int i = 0; i < 4; ++i)
    if (record.compressionLevel == kLevels[i]) cmbCompressionLevel->setCurrentIndex(i);
  txtExtraSpace->setValue(std::clamp(record.freeSpaceMargin, 1, 65536));
}
