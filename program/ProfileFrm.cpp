/*
 * Builds the backup-profile dialog: its widgets, grid layout, tab order and button handlers. It
 * then applies defaults through FormCreate. The main window fills the dialog with
 * SetProfileExchange, SetExcludes, SetExistingNames and SetOffsiteTester, and reads it back with
 * GetProfileExchange and Excludes after accept. OK runs the blank-field checks first, then
 * NameProblem, then CheckDestination and CheckSources; the dialog accepts only when all of them
 * pass. FLastSrcDir and FLastSrcFile remember the last added source so the next picker opens
 * there.
 */
#include "ProfileFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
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
// These are indexes into the combo boxes and the tables above, not engine values: 1 is
// "Incremental" in cmbMethod and "Normal" in cmbCompressionLevel.
constexpr int kMethodIncremental = 1;
constexpr int kLevelNormal = 1;

// Returns the same pointer, so creating and naming a widget fit in one assignment.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The buddy makes the label's & mnemonic move focus to the field.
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
  resize(582, 513);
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
  txtExcludes = Named(new QPlainTextEdit(this), "txtExcludes");
  txtExcludes->setTabChangesFocus(true);
  txtExcludes->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtExcludes->setPlaceholderText(QStringLiteral("*.tmp\nnode_modules/\n/home/me/.cache\n**/build/*.o"));
  // Room for the four example lines.
  txtExcludes->setMinimumHeight(txtExcludes->fontMetrics().lineSpacing() * 4 + 14);
  txtExcludes->setToolTip(QStringLiteral(
      "One pattern a line. A name pattern (*.tmp) matches at any depth; a trailing / (node_modules/) "
      "matches folders only; a leading / (/home/me/.cache) starts at the root; ** matches any number "
      "of folders. What matches is not backed up."));
  txtDstDir = Named(new QLineEdit(this), "txtDstDir");
  btnMoreDir = Named(new QPushButton(QStringLiteral("..."), this), "btnMoreDir");
  btnMoreDir->setFixedWidth(32);
  cmbCompressionLevel = Named(new QComboBox(this), "cmbCompressionLevel");
  cmbCompressionLevel->addItems({QStringLiteral("None"), QStringLiteral("Normal"), QStringLiteral("High"), QStringLiteral("Max")});
  txtExtraSpace = Named(new QSpinBox(this), "txtExtraSpace");
  // The range is in GB (see the "GB" label). SetProfileExchange clamps stored values to the same
  // 1..65536.
  txtExtraSpace->setRange(1, 65536);
  txtExtraSpace->setSingleStep(1);
  txtExtraSpace->setValue(1);
  txtExtraSpace->setMinimumWidth(90);
  txtOffsite = Named(new QLineEdit(this), "txtOffsite");
  txtOffsite->setPlaceholderText(QStringLiteral("rclone remote:folder"));
  txtOffsite->setToolTip(QStringLiteral("Every backup is copied to this folder of an rclone remote too "
                                        "(its password stays in rclone's configuration); empty for none"));
  btnTestOffsite = Named(new QPushButton(QStringLiteral("T&est"), this), "btnTestOffsite");
  btnTestOffsite->setAccessibleName(QStringLiteral("Test the offsite copy"));
  labOffsite = Prompt(this, QStringLiteral("O&ffsite copy:"), txtOffsite);
  btnOK = Named(new QPushButton(QStringLiteral("&OK"), this), "btnOK");
  btnOK->setDefault(true);
  btnMoreDir->setToolTip(QStringLiteral("Choose the folder"));
  btnMoreDir->setAccessibleName(QStringLiteral("Choose the destination folder"));
  labNameProblem = Named(new QLabel(this), "labNameProblem");
  labNameProblem->setProperty("role", QStringLiteral("problem"));
  labNameProblem->setWordWrap(true);
  // Stays hidden until txtNameChange finds a problem with the name.
  labNameProblem->hide();
  for (QPushButton* button : {btnAddDir, btnAddFile, btnRemoveSelected, btnRemoveAll}) button->setMinimumWidth(132);
  for (QPushButton* button : {btnOK, btnClose}) button->setMinimumWidth(96);

  // Column 0 holds prompts, column 1 fields, and column 2 the source buttons; rows run from 0 to
  // 11.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(18, 16, 18, 16);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  auto* name = new QVBoxLayout;
  name->setSpacing(2);
  name->addWidget(txtName);
  name->addWidget(labNameProblem);
  // Aligned to the top so the prompt stays beside the field when the problem label opens below it.
  grid->addWidget(Prompt(this, QStringLiteral("Backup &Name:"), txtName), 0, 0, Qt::AlignTop | Qt::AlignLeft);
  grid->addLayout(name, 0, 1, 1, 2);
  grid->addWidget(Prompt(this, QStringLiteral("Backup &Method:"), cmbMethod), 1, 0);
  grid->addWidget(cmbMethod, 1, 1);
  grid->addWidget(Prompt(this, QStringLiteral("Backup &Source:"), lbSrcList), 2, 0, 1, 3);
  auto* sourceButtons = new QVBoxLayout;
  sourceButtons->setSpacing(6);
  for (QPushButton* button : {btnAddDir, btnAddFile, btnRemoveSelected, btnRemoveAll}) sourceButtons->addWidget(button);
  sourceButtons->addStretch();
  // The list spans columns 0 and 1; its buttons stack in column 2 and are pushed up by the
  // stretch.
  grid->addWidget(lbSrcList, 3, 0, 1, 2);
  grid->addLayout(sourceButtons, 3, 2);
  grid->addWidget(Prompt(this, QStringLiteral("E&xclude (one pattern a line; matches are not backed up):"), txtExcludes),
                  4, 0, 1, 3);
  grid->addWidget(txtExcludes, 5, 0, 1, 3);
  grid->addWidget(Prompt(this, QStringLiteral("Backup &to Directory:"), txtDstDir), 6, 0, 1, 3);
  auto* destination = new QHBoxLayout;
  destination->addWidget(txtDstDir);
  destination->addWidget(btnMoreDir);
  grid->addLayout(destination, 7, 0, 1, 3);
  grid->addWidget(Prompt(this, QStringLiteral("Com&pression Level:"), cmbCompressionLevel), 8, 0);
  grid->addWidget(cmbCompressionLevel, 8, 1);
  // The long prompt and its field share one row of their own, so the prompt
  // does not widen the column of the short ones.
  auto* space = new QHBoxLayout;
  space->setSpacing(6);
  space->addWidget(Prompt(this, QStringLiteral("Notify me when free disk space is &less than:"), txtExtraSpace));
  space->addWidget(txtExtraSpace);
  space->addWidget(new QLabel(QStringLiteral("GB"), this));
  space->addStretch();
  grid->addLayout(space, 9, 0, 1, 3);
  grid->addWidget(labOffsite, 10, 0);
  auto* offsite = new QHBoxLayout;
  offsite->addWidget(txtOffsite);
  offsite->addWidget(btnTestOffsite);
  grid->addLayout(offsite, 10, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  grid->addLayout(buttons, 11, 0, 1, 3);
  // Extra height goes to the source list and the excludes in a 2:1 ratio; extra width goes to the
  // field column.
  grid->setRowStretch(3, 2);
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(1, 1);

  // Keyboard order follows the form from top to bottom; the name comes first.
  QWidget* order[] = {txtName, cmbMethod, lbSrcList, btnAddDir, btnAddFile, btnRemoveSelected, btnRemoveAll,
                      txtExcludes, txtDstDir, btnMoreDir, cmbCompressionLevel, txtExtraSpace, txtOffsite,
                      btnTestOffsite, btnOK, btnClose};
  // Chains neighbours pairwise, so the 16 widgets need 15 calls.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  txtName->setFocus();

  connect(btnAddDir, &QPushButton::clicked, this, &TProfileForm::btnAddDirClick);
  connect(btnAddFile, &QPushButton::clicked, this, &TProfileForm::btnAddFileClick);
  connect(btnRemoveSelected, &QPushButton::clicked, this, &TProfileForm::btnRemoveSelectedClick);
  connect(btnRemoveAll, &QPushButton::clicked, this, &TProfileForm::btnRemoveAllClick);
  connect(btnMoreDir, &QPushButton::clicked, this, &TProfileForm::btnMoreDirClick);
  connect(btnOK, &QPushButton::clicked, this, &TProfileForm::btnOKClick);
  connect(btnTestOffsite, &QPushButton::clicked, this, &TProfileForm::btnTestOffsiteClick);
  // Rechecks the name on every keystroke, so the problem shows while typing.
  connect(txtName, &QLineEdit::textChanged, this, &TProfileForm::txtNameChange);
  // Runs last, so the defaults and the hidden offsite row apply to the finished form.
  FormCreate();
}

// Sets the defaults of a new profile: Incremental method, Normal compression, no remembered
// folders, and no tester, so the offsite row is hidden.
void TProfileForm::FormCreate() {
  FLastSrcDir.clear();
  FLastSrcFile.clear();
  cmbMethod->setCurrentIndex(kMethodIncremental);
  cmbCompressionLevel->setCurrentIndex(kLevelNormal);
  SetOffsiteTester(nullptr);
}

// An empty function hides the label, field and button of the offsite row; a set one shows all
// three.
void TProfileForm::SetOffsiteTester(std::function<TOffsiteAnswer(const QString& remote)> tester) {
  FOffsiteTester = std::move(tester);
  for (QWidget* widget : {static_cast<QWidget*>(labOffsite), static_cast<QWidget*>(txtOffsite),
                          static_cast<QWidget*>(btnTestOffsite)})
    widget->setVisible(bool(FOffsiteTester));
}

// Trims the remote, refuses an empty one, then runs the tester and shows its text as information
// on ok or as an error otherwise.
void TProfileForm::btnTestOffsiteClick() {
  if (!FOffsiteTester) return;
  const QString remote = TrimBlanks(txtOffsite->text());
  if (remote.isEmpty()) {
    ShowMessage(TMsgDlgType::Warning, QStringLiteral("Type the rclone remote and folder of the offsite copy first."));
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The tester runs on the GUI thread, so the dialog does not respond until it returns; the wait
  // cursor covers that time.
  const TOffsiteAnswer answer = FOffsiteTester(remote);
  QApplication::restoreOverrideCursor();
  ShowMessage(answer.ok ? TMsgDlgType::Information : TMsgDlgType::Error, answer.text);
}

// Scans the whole list with SameTextAscii. On a match it adds nothing and returns false, so the
// caller can warn the user.
bool TProfileForm::AddSource(const QString& path) {
  for (int i = 0; i < lbSrcList->count(); ++i)
    if (SameTextAscii(lbSrcList->item(i)->text(), path)) return false;
  lbSrcList->addItem(path);
  return true;
}

// Blank lines are dropped, but kept lines are not trimmed, so surrounding spaces stay part of a
// pattern. For example, "*.tmp\n  \nbuild/" gives ["*.tmp", "build/"].
QStringList TProfileForm::Excludes() const {
  QStringList patterns;
  for (const QString& line : txtExcludes->toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) patterns << line;
  return patterns;
}

void TProfileForm::SetExcludes(const QStringList& patterns) { txtExcludes->setPlainText(patterns.join(QLatin1Char('\n'))); }

// Starts in the last added folder only while it is still a directory. FLastSrcDir changes only
// when the folder is actually added.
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

// Walks from the end so that takeItem does not shift items not yet visited. takeItem gives up the
// item, so delete frees it.
void TProfileForm::btnRemoveSelectedClick() {
  for (int i = lbSrcList->count() - 1; i >= 0; --i)
    if (lbSrcList->item(i)->isSelected()) delete lbSrcList->takeItem(i);
}

void TProfileForm::btnRemoveAllClick() { lbSrcList->clear(); }

void TProfileForm::btnMoreDirClick() {
  // Starts at the typed path. An empty result (cancelled) leaves the field unchanged.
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
  // Refreshes the problem label first, so the reason shows even if the name was never edited.
  txtNameChange();
  if (!NameProblem().isEmpty()) {
    txtName->setFocus();
    return;
  }
  // Short-circuits: the missing-sources question is asked only after the destination passes.
  if (!CheckDestination() || !CheckSources()) return;
  accept();
}

// ownName lets the profile being edited keep its own name without counting as a clash.
void TProfileForm::SetExistingNames(const QStringList& names, const QString& ownName) {
  FExistingNames = names;
  FOwnName = ownName;
}

// Checks the text untrimmed and returns only the first problem found.
QString TProfileForm::NameProblem() const {
  const QString name = txtName->text();
  if (TrimBlanks(name).isEmpty()) return QString();  // the empty name has its own message
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
    return QStringLiteral("A profile name cannot contain / or \\.");
  // Any code below 0x20, such as a tab or newline, is refused.
  for (const QChar c : name)
    if (c.unicode() < 0x20) return QStringLiteral("A profile name cannot contain control characters.");
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("A profile name cannot be . or ..");
  // The profile file is the name with ".dat": it must fit a file name.
  if (name.toUtf8().size() > 251) return QStringLiteral("The profile name is too long.");
  // Compared exactly and case-sensitively, so "Home" does not clash with "home".
  if (name != FOwnName && FExistingNames.contains(name))
    return QStringLiteral("A profile named %1 already exists.").arg(name);
  return QString();
}

void TProfileForm::txtNameChange() {
  const QString problem = NameProblem();
  labNameProblem->setText(problem);
  labNameProblem->setVisible(!problem.isEmpty());
}

namespace {

// The path with every link and "." or ".." resolved as far as it exists.
QString Resolved(const QString& path) {
  // Strips missing trailing parts into rest until an existing ancestor or the root is reached,
  // canonicalizes that ancestor, then adds rest back. For example, if /home/u/link points to
  // /data, then /home/u/link/new becomes /data/new.
  QFileInfo info(QDir::cleanPath(path));
  QString rest;
  // The root check ends the loop even when no part of the path exists.
  while (!info.exists() && info.absoluteFilePath() != QDir::rootPath()) {
    rest = QLatin1Char('/') + info.fileName() + rest;
    info = QFileInfo(info.absolutePath());
  }
  const QString base = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
  return QDir::cleanPath(base + rest);
}

// The prefix includes a slash, so /data2 is not inside /data. A folder that already ends in / is
// used as is, so every absolute path is inside /.
bool IsInside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

}  // namespace

// refuse shows the error, puts focus back on the field and returns false. The checks run in order:
// full path, not inside a folder source, not an existing non-folder, then creation with the user's
// consent.
bool TProfileForm::CheckDestination() {
  const QString destination = TrimBlanks(txtDstDir->text());
  auto refuse = [this](const QString& text, const QString& informative) {
    TWexaMessageBox::Current().Show(this, TMessage{TMsgDlgType::Error, text, informative, {}});
    txtDstDir->setFocus();
    return false;
  };
  // A relative path is refused before Resolved, which would otherwise resolve it against the
  // current directory.
  if (!QDir::isAbsolutePath(destination))
    return refuse(QStringLiteral("The backup destination must be a full path."),
                  QStringLiteral("Path: %1\nChoose the folder with the ... button or type a path that starts with /.")
                      .arg(destination));
  const QString resolved = Resolved(destination);
  for (int i = 0; i < lbSrcList->count(); ++i) {
    const QString source = lbSrcList->item(i)->text();
    // Only folder sources are checked, since a file cannot contain the destination.
    if (!QFileInfo(source).isDir()) continue;
    // Both sides are resolved, so a symlink or ".." cannot hide that the destination lies within a
    // source.
    if (IsInside(resolved, Resolved(source)))
      return refuse(QStringLiteral("The backup destination lies inside a backup source."),
                    QStringLiteral("Destination: %1\nSource: %2\nA backup cannot be written into what it backs up. "
                                   "Choose a destination outside every source.")
                        .arg(destination, source));
  }
  const QFileInfo info(destination);
  if (info.exists() && !info.isDir())
    return refuse(QStringLiteral("The backup destination is not a folder."), QStringLiteral("Path: %1").arg(destination));
  if (!info.exists()) {
    const TQuestion question{QStringLiteral("The backup destination does not exist."),
                             QStringLiteral("Path: %1\nCreate the folder now?").arg(destination),
                             QStringLiteral("C&reate Folder"), QStringLiteral("&Cancel")};
    if (!TWexaMessageBox::Current().Ask(this, question)) {
      txtDstDir->setFocus();
      return false;
    }
    // mkpath also creates any missing parent folders.
    if (!QDir().mkpath(destination))
      return refuse(QStringLiteral("The backup destination could not be created."),
                    QStringLiteral("Path: %1\nCheck that you may write to its parent folder.").arg(destination));
  }
  return true;
}

bool TProfileForm::CheckSources() {
  QStringList missing;
  for (int i = 0; i < lbSrcList->count(); ++i) {
    const QString source = lbSrcList->item(i)->text();
    // QFileInfo::exists follows symlinks, so the isSymLink test keeps a dangling link from being
    // reported as missing.
    if (!QFileInfo::exists(source) && !QFileInfo(source).isSymLink()) missing << source;
  }
  if (missing.isEmpty()) return true;
  // The title is singular for one missing source and gives the count for more. Ask's answer
  // decides whether saving goes ahead.
  const TQuestion question{
      missing.size() == 1 ? QStringLiteral("A backup source does not exist.")
                          : QStringLiteral("%1 backup sources do not exist.").arg(missing.size()),
      missing.join(QLatin1Char('\n')) +
          QStringLiteral("\n\nA backup of this profile fails until they exist again. Save the profile anyway?"),
      QStringLiteral("Save An&yway"), QStringLiteral("&Cancel")};
  return TWexaMessageBox::Current().Ask(this, question);
}

void TProfileForm::GetProfileExchange(ProfileExchange& record) const {
  // Clamping maps an index of -1 (no selection) to the first entry instead of reading outside the
  // table.
  record.method = kMethods[std::clamp(cmbMethod->currentIndex(), 0, 2)];
  // Sources beyond PELLUM_MAX_SLOTS are left out of the record, and PutSlot cuts each path at 260
  // units.
  const int count = std::min(lbSrcList->count(), int(PELLUM_MAX_SLOTS));
  record.sourceCount = count;
  for (int i = 0; i < count; ++i) PutSlot(record.sources[i], lbSrcList->item(i)->text());
  PutSlot(record.destination, txtDstDir->text());
  record.compressionLevel = kLevels[std::clamp(cmbCompressionLevel->currentIndex(), 0, 3)];
  record.freeSpaceMargin = txtExtraSpace->value();
}

// Appends sources to whatever the list already holds. A method or level not found in the tables
// leaves that combo box at its current choice.
void TProfileForm::SetProfileExchange(const QString& name, const ProfileExchange& record) {
  txtName->setText(name);
  for (int i = 0; i < 3; ++i)
    if (record.method == kMethods[i]) cmbMethod->setCurrentIndex(i);
  // Clamping keeps a negative or oversized count from reading past the sources array.
  const int count = std::clamp(record.sourceCount, 0, int(PELLUM_MAX_SLOTS));
  for (int i = 0; i < count; ++i) lbSrcList->addItem(TakeSlot(record.sources[i]));
  txtDstDir->setText(TakeSlot(record.destination));
  for (int i = 0; i < 4; ++i)
    if (record.compressionLevel == kLevels[i]) cmbCompressionLevel->setCurrentIndex(i);
  // Values outside the spin box's range are brought inside it; for example, 0 becomes 1.
  txtExtraSpace->setValue(std::clamp(record.freeSpaceMargin, 1, 65536));
}
