#include "RestoreFrm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <iterator>

#include "framework/WexaPicker.h"
#include "framework/WexaText.h"

TRestoreForm::TRestoreForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin)
    : TWexaForm(owner, formSkin, controlSkin) {
  setObjectName(QStringLiteral("RestoreForm"));
  setWindowTitle(QStringLiteral("Restore Options"));
  resize(452, 372);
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
  grid->addWidget(labTime, 0, 0);
  grid->addWidget(lbTimeList, 1, 0);
  grid->addWidget(labDir, 2, 0);
  auto* destination = new QHBoxLayout;
  destination->addWidget(txtDstDir);
  destination->addWidget(btnMoreDir);
  grid->addLayout(destination, 3, 0);
  grid->addWidget(chkRestoreToOriginalDir, 4, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  grid->addLayout(buttons, 5, 0);
  grid->setRowStretch(1, 1);

  QWidget* order[] = {lbTimeList, txtDstDir, btnMoreDir, chkRestoreToOriginalDir, btnOK, btnClose};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  lbTimeList->setFocus();

  connect(chkRestoreToOriginalDir, &QCheckBox::toggled, this, &TRestoreForm::chkRestoreToOriginalDirClick);
  connect(btnMoreDir, &QPushButton::clicked, this, &TRestoreForm::btnMoreDirClick);
  connect(btnOK, &QPushButton::clicked, this, &TRestoreForm::btnOKClick);
  chkRestoreToOriginalDirClick();
}

int TRestoreForm::TimePointIndex() const {
  const auto selected = lbTimeList->selectedItems();
  return selected.isEmpty() ? -1 : lbTimeList->row(selected.first());
}

QString TRestoreForm::Destination() const {
  if (chkRestoreToOriginalDir->isChecked()) return QString();
  QString directory = txtDstDir->text();
  if (directory.size() > 1 && directory.endsWith(QLatin1Char('/'))) directory.chop(1);
  return directory;
}

void TRestoreForm::chkRestoreToOriginalDirClick() {
  const bool own = !chkRestoreToOriginalDir->isChecked();
  txtDstDir->setEnabled(own);
  btnMoreDir->setEnabled(own);
}

void TRestoreForm::btnMoreDirClick() {
  const QString folder = TWexaPicker::Current().SelectDirectory(this, txtDstDir->text());
  if (!folder.isEmpty()) txtDstDir->setText(folder);
}

void TRestoreForm::btnOKClick() {
  if (TimePointIndex() < 0) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Please select the time point to be restored!"));
    return;
  }
  if (!chkRestoreToOriginalDir->isChecked() && TrimBlanks(txtDstDir->text()).isEmpty()) {
    ShowMessage(TMsgDlgType::Error, QStringLiteral("Restore destination directory is empty!"));
    return;
  }
  accept();
}
