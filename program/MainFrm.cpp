/*
 * Main window of the backup program: a table of profiles with their last run and time points, the
 * time points of the selected one, profile commands and start/stop buttons. Profile commands go
 * through dialogs to the engine's functions and refresh rows from a status source. A backup or
 * restore runs on a worker thread while RunWorker spins a nested event loop, so clicks, timer
 * ticks and engine messages (HandleFormMessage) are still handled; a second click or a close only
 * sets a stop flag. BeginRun and EndRun bracket each run, and UpdateCommands derives every enabled
 * state from the running flags.
 */
#include "MainFrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <memory>

#include "BackupThread.h"
#include "EngineError.h"
#include "Notifier.h"
#include "ProfileFrm.h"
#include "RestoreFrm.h"
#include "RestoreThread.h"
#include "ScheduleFrm.h"
#include "SourceItemsFrm.h"
#include "Setting.h"
#include "framework/WexaFormat.h"
#include "framework/WexaPicker.h"
#include "framework/WexaPanel.h"
#include "framework/WexaScreen.h"
#include "framework/WexaSkin.h"
#include "framework/WexaText.h"

namespace {

// Runs a function when the scope ends, however it ends.
template <typename F>
class Finally {
 public:
  // Takes the callable by value; the destructor runs it on every exit from the scope, including
  // early returns.
  explicit Finally(F f) : m_f(std::move(f)) {}
  ~Finally() { m_f(); }
  // Copying is deleted so the function cannot run twice from two copies.
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F m_f;
};

// A zero-filled array of 512 name or path slots.
std::unique_ptr<PellumSlot[]> MakeSlots() { return std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS); }

// Fills %1 of a Latin-1 text: "Fail to save profile %1!" with Docs gives "Fail to save profile
// Docs!".
QString Substitute(const char* text, const QString& value) { return QString::fromLatin1(text).arg(value); }
QString Quoted(const QString& name) { return QStringLiteral("\u201C%1\u201D").arg(name); }

// Builds a flat, single-selection table: no root decoration since rows never nest, uniform row
// heights, whole-row focus.
QTreeWidget* MakeTable(QWidget* parent, const char* name, const QStringList& columns) {
  auto* table = new QTreeWidget(parent);
  table->setObjectName(QString::fromLatin1(name));
  table->setColumnCount(int(columns.size()));
  table->setHeaderLabels(columns);
  table->setRootIsDecorated(false);
  table->setUniformRowHeights(true);
  table->setAllColumnsShowFocus(true);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // The last column does not stretch, so the per-column resize modes set by the caller decide the
  // widths.
  table->header()->setStretchLastSection(false);
  // A path cut short keeps its beginning and its end (the folder's own name).
  table->setTextElideMode(Qt::ElideMiddle);
  return table;
}

// A dynamic property that style sheets can select on; unpolish and polish make the style apply the
// new value at once.
void SetOutcome(QWidget* widget, const QString& outcome) {
  widget->setProperty("outcome", outcome);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

TMainForm::TMainForm(const PellumFunctions& engine, QWidget* parent)
    : TWexaMainForm(parent), FEngine(engine) {
  // The status source gets Setting as a lambda, so it reads FSetting at each use and sees the one
  // InitializeForm creates.
  FStatus = std::make_unique<TStatusSource>(FEngine, [this] { return Setting(); }, FEngine.ReadLastRun);
  FNotifier = std::make_unique<TNotifier>(this);

  Label4 = new QLabel(QStringLiteral("Backup &Profile List:"), palRepairTab);
  Label4->setObjectName(QStringLiteral("Label4"));
  lbProfileList = MakeTable(palRepairTab, "lbProfileList",
                            {QStringLiteral("Profile"), QStringLiteral("Method"), QStringLiteral("Destination"),
                             QStringLiteral("Last backup"), QStringLiteral("Time points")});
  // The name column can be dragged, the destination takes the spare width, and the others fit
  // their contents.
  lbProfileList->header()->setSectionResizeMode(colName, QHeaderView::Interactive);
  lbProfileList->header()->setSectionResizeMode(colMethod, QHeaderView::ResizeToContents);
  lbProfileList->header()->setSectionResizeMode(colDestination, QHeaderView::Stretch);
  lbProfileList->header()->setSectionResizeMode(colLastBackup, QHeaderView::ResizeToContents);
  lbProfileList->header()->setSectionResizeMode(colTimePoints, QHeaderView::ResizeToContents);
  lbProfileList->setColumnWidth(colName, 150);
  lbProfileList->setMinimumHeight(70);
  // The label's mnemonic moves focus to the list.
  Label4->setBuddy(lbProfileList);
  labTimePoints = new QLabel(QStringLiteral("Time points of the selected profile:"), palRepairTab);
  labTimePoints->setObjectName(QStringLiteral("labTimePoints"));
  lvTimePoints = MakeTable(palRepairTab, "lvTimePoints",
                           {QStringLiteral("Time"), QStringLiteral("Kind"), QStringLiteral("Size"),
                            QStringLiteral("Sealed")});
  lvTimePoints->header()->setSectionResizeMode(colTime, QHeaderView::Stretch);
  for (int column : {int(colKind), int(colSize), int(colSealed)})
    lvTimePoints->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  lvTimePoints->setMinimumHeight(60);
  // Strong focus lets the time points be reached by Tab as well as by a click.
  lvTimePoints->setFocusPolicy(Qt::StrongFocus);

  auto makeButton = [this](const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, palRepairTab);
    button->setObjectName(QString::fromLatin1(name));
    return button;
  };
  btnCreateProfile = makeButton("btnCreateProfile", QStringLiteral("&Create Profile"));
  btnModifyProfile = makeButton("btnModifyProfile", QStringLiteral("&Modify Profile"));
  btnRemoveProfile = makeButton("btnRemoveProfile", QStringLiteral("&Remove Profile"));
  btnRemoveAllProfile = makeButton("btnRemoveAllProfile", QStringLiteral("Remo&ve All"));
  // Captions come later: InitializeForm sets them, and BeginRun and EndRun swap them between start
  // and stop.
  btnBackup = makeButton("btnBackup", QString());
  btnRestore = makeButton("btnRestore", QString());
  SetSkinElement(btnBackup, "startbutton");
  SetSkinElement(btnRestore, "startbutton");
  for (QPushButton* button : {btnCreateProfile, btnModifyProfile, btnRemoveProfile, btnRemoveAllProfile})
    button->setMinimumWidth(120);
  for (QPushButton* button : {btnBackup, btnRestore}) button->setMinimumWidth(130);

  labCounts = new QLabel(palProgress);
  labCounts->setObjectName(QStringLiteral("labCounts"));

  BackupTimer = new QTimer(this);
  BackupTimer->setObjectName(QStringLiteral("BackupTimer"));
  // One-second ticks refresh the elapsed and remaining time while a run lasts.
  BackupTimer->setInterval(1000);
  RestoreTimer = new QTimer(this);
  RestoreTimer->setObjectName(QStringLiteral("RestoreTimer"));
  RestoreTimer->setInterval(1000);

  // Menu: the profile commands, the runs, and room for what comes with them.
  mnuProfile = mnuMain->addMenu(QStringLiteral("Pr&ofile"));
  mnuProfile->setObjectName(QStringLiteral("mnuProfile"));
  actCreateProfile = mnuProfile->addAction(QStringLiteral("&Create Profile..."));
  actModifyProfile = mnuProfile->addAction(QStringLiteral("&Modify Profile..."));
  actRemoveProfile = mnuProfile->addAction(QStringLiteral("&Remove Profile..."));
  actRemoveAllProfile = mnuProfile->addAction(QStringLiteral("Remo&ve All Profiles..."));
  mnuProfile->addSeparator();
  actBackup = mnuProfile->addAction(QStringLiteral("Start &Backup"));
  actRestore = mnuProfile->addAction(QStringLiteral("Start Res&tore..."));
  mnuProfile->addSeparator();
  actSchedule = mnuProfile->addAction(QStringLiteral("&Schedule Backups..."));
  actSchedule->setObjectName(QStringLiteral("actSchedule"));
  actSourceItems = mnuProfile->addAction(QStringLiteral("&What a Backup Stores..."));
  actSourceItems->setObjectName(QStringLiteral("actSourceItems"));
  actBackup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
  actRestore->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  actCreateProfile->setShortcut(QKeySequence::New);
  actRemoveProfile->setShortcut(QKeySequence::Delete);
  // The Delete shortcut fires only while focus is in the list it is added to, so Delete in a text
  // field does not remove a profile.
  actRemoveProfile->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  lbProfileList->addAction(actRemoveProfile);
  actOpenBackups = new QAction(QStringLiteral("&Open Backups in a Folder\u2026"), this);
  actOpenBackups->setObjectName(QStringLiteral("actOpenBackups"));
  actOpenBackups->setShortcut(QKeySequence::Open);
  // The open command goes into the file menu above Quit, with a separator between them.
  mnuFile->insertAction(actQuit, actOpenBackups);
  mnuFile->insertSeparator(actQuit);

  // Page layout: the list and the time points at the left, the profile
  // commands at the right, the start/stop buttons and the progress panel below.
  auto* page = new QGridLayout(palRepairTab);
  page->setContentsMargins(16, 12, 16, 8);
  page->setHorizontalSpacing(12);
  page->setVerticalSpacing(6);
  page->addWidget(Label4, 0, 0);
  page->addWidget(lbProfileList, 1, 0);
  page->addWidget(labTimePoints, 2, 0);
  page->addWidget(lvTimePoints, 3, 0);
  auto* commands = new QVBoxLayout;
  commands->setSpacing(8);
  for (QPushButton* button : {btnCreateProfile, btnModifyProfile, btnRemoveProfile, btnRemoveAllProfile})
    commands->addWidget(button);
  commands->addStretch();
  // The command column spans rows 1 to 3, beside the list and the time points; the run buttons and
  // the progress panel span both columns below.
  page->addLayout(commands, 1, 1, 3, 1);
  auto* runs = new QHBoxLayout;
  runs->setSpacing(12);
  runs->addWidget(btnBackup);
  runs->addWidget(btnRestore);
  runs->addStretch();
  page->addLayout(runs, 4, 0, 1, 2);
  palProgress->setParent(palRepairTab);
  page->addWidget(palProgress, 5, 0, 1, 2);
  // The list gets three parts of the spare height to the time points' two.
  page->setRowStretch(1, 3);
  page->setRowStretch(3, 2);
  page->setColumnStretch(0, 1);
  // The counts line joins the progress panel under the percentage.
  if (auto* grid = qobject_cast<QGridLayout*>(palProgress->layout())) {
    // The gauge is taken out and put back one row lower so the counts line fits between; this
    // happens only when the panel's layout is a grid.
    grid->removeWidget(Gauge);
    grid->addWidget(labCounts, 2, 0, 1, 3);
    grid->addWidget(Gauge, 3, 0, 1, 3);
  }

  connect(btnCreateProfile, &QPushButton::clicked, this, &TMainForm::btnCreateProfileClick);
  connect(btnModifyProfile, &QPushButton::clicked, this, &TMainForm::btnModifyProfileClick);
  connect(btnRemoveProfile, &QPushButton::clicked, this, &TMainForm::btnRemoveProfileClick);
  connect(btnRemoveAllProfile, &QPushButton::clicked, this, &TMainForm::btnRemoveAllProfileClick);
  connect(btnBackup, &QPushButton::clicked, this, &TMainForm::btnBackupClick);
  connect(btnRestore, &QPushButton::clicked, this, &TMainForm::btnRestoreClick);
  // Menu actions click the buttons, so both go through one handler; QAbstractButton::click does
  // nothing on a disabled button, and UpdateCommands keeps actions and buttons enabled alike.
  connect(actCreateProfile, &QAction::triggered, btnCreateProfile, &QPushButton::click);
  connect(actModifyProfile, &QAction::triggered, btnModifyProfile, &QPushButton::click);
  connect(actRemoveProfile, &QAction::triggered, btnRemoveProfile, &QPushButton::click);
  connect(actRemoveAllProfile, &QAction::triggered, btnRemoveAllProfile, &QPushButton::click);
  connect(actBackup, &QAction::triggered, btnBackup, &QPushButton::click);
  connect(actRestore, &QAction::triggered, btnRestore, &QPushButton::click);
  connect(actOpenBackups, &QAction::triggered, this, &TMainForm::OpenBackupsClick);
  connect(actSchedule, &QAction::triggered, this, &TMainForm::ScheduleClick);
  connect(actSourceItems, &QAction::triggered, this, &TMainForm::SourceItemsClick);
  connect(BackupTimer, &QTimer::timeout, this, &TMainForm::BackupTimerTimer);
  connect(RestoreTimer, &QTimer::timeout, this, &TMainForm::RestoreTimerTimer);
  connect(lbProfileList, &QTreeWidget::itemSelectionChanged, this, &TMainForm::lbProfileListSelectionChanged);
  // A double-clicked profile opens the modify dialog.
  connect(lbProfileList, &QTreeWidget::itemDoubleClicked, btnModifyProfile, &QPushButton::click);
  connect(Gauge, &QProgressBar::valueChanged, this, [this](int value) {
    // The value before the last is kept for ShowOutcome, which ignores a final 100 on a run that
    // did not complete.
    FPreviousPercent = FLastPercent;
    FLastPercent = value;
    // The work clock starts at the first value of 10 or more; ShowRemainingTime measures from it.
    if (value >= 10 && !FWorkStart.isValid()) FWorkStart = QDateTime::currentDateTime();
    ShowRemainingTime();
  });

  QWidget* order[] = {btnRepairTab, btnAboutTab, lbProfileList, lvTimePoints, btnCreateProfile, btnModifyProfile,
                      btnRemoveProfile, btnRemoveAllProfile, btnBackup, btnRestore, btnHelp};
  // Chains each widget to the next in the listed order.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

// Casts the base pointer to the TSetting that InitializeForm creates; it is null after
// FinalizeForm.
TSetting* TMainForm::Setting() const { return static_cast<TSetting*>(FSetting); }

void TMainForm::InitializeForm() {
  setMinimumSize(760, 470);
  resize(905, 540);
  btnBackup->setText(QStringLiteral("&Start Backup"));
  btnRestore->setText(QStringLiteral("Start Res&tore"));
  FInBackup = FInRestore = FIsStoppingBackup = FIsStoppingRestore = false;
  labStage->setText(QString::asprintf("Stage %u of 10 : ", 0u));
  labConsumedTime->setText(FormatDuration(0));
  labRemainingTime->setText(FormatDuration(0));

  // The settings key is the executable's file name without its last suffix: /opt/x/backup-gui.bin
  // gives backup-gui.
  const QString keyName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  FSetting = new TSetting(keyName);
  FSetting->LoadSetting();
  if (!Setting()->WindowGeometry.isEmpty()) restoreGeometry(Setting()->WindowGeometry);
  // A first start on a small screen, or a window left on a larger one.
  FitIntoScreen(this);

  LoadProfileList();
}

void TMainForm::FinalizeForm() {
  // A second call finds FSetting null and does nothing; the geometry is stored before the settings
  // are written.
  if (!FSetting) return;
  Setting()->WindowGeometry = saveGeometry();
  FSetting->SaveSetting();
  delete FSetting;
  FSetting = nullptr;
}

void TMainForm::MainTabChanged(int) {}

void TMainForm::ShowMessageBox(TMsgDlgType kind, const QString& text) {
  TWexaMessageBox::Current().Show(this, kind, text);
}

// ------------------------------------------------------------ the list

QStringList TMainForm::ProfileNames() const {
  QStringList names;
  for (int i = 0; i < lbProfileList->topLevelItemCount(); ++i) names << lbProfileList->topLevelItem(i)->text(colName);
  return names;
}

// The first selected row, or null when none is selected; single selection allows at most one.
QTreeWidgetItem* TMainForm::SelectedRow() const { return lbProfileList->selectedItems().value(0); }

QString TMainForm::SelectedProfile() const {
  QTreeWidgetItem* row = SelectedRow();
  return row ? row->text(colName) : QString();
}

// Linear search by the name column; returns the first match, or null.
QTreeWidgetItem* TMainForm::RowOf(const QString& name) const {
  for (int i = 0; i < lbProfileList->topLevelItemCount(); ++i)
    if (lbProfileList->topLevelItem(i)->text(colName) == name) return lbProfileList->topLevelItem(i);
  return nullptr;
}

// Appends a new row when none is given; either way every column is refilled from the status
// source.
QTreeWidgetItem* TMainForm::ShowProfile(const QString& name, QTreeWidgetItem* row) {
  if (!row) row = new QTreeWidgetItem(lbProfileList);
  const TProfileStatus status = FStatus->Read(name);
  row->setText(colName, name);
  // A profile whose status could not be loaded shows as unreadable but keeps its row.
  row->setText(colMethod, status.loaded ? MethodName(status.method) : QStringLiteral("unreadable"));
  row->setText(colDestination, status.destination);
  row->setToolTip(colDestination, status.destination);
  row->setText(colLastBackup, LastBackupText(status.lastBackup));
  // The raw outcome is kept in the user role beside the text.
  row->setData(colLastBackup, Qt::UserRole, status.lastBackup.outcome);
  row->setToolTip(colLastBackup, LastBackupDetails(status.lastBackup));
  // The failed red of the skin, in its light variant on a dark list.
  const QColor failed = IsDarkPalette(lbProfileList->palette()) ? QColor(0xf8, 0x71, 0x71) : QColor(0xb9, 0x1c, 0x1c);
  row->setForeground(colLastBackup, status.lastBackup.outcome == QLatin1String("failed")
                                        ? QBrush(failed)
                                        : lbProfileList->palette().brush(QPalette::Text));
  // The count is shown as text, and UpdateCommands reads it back to decide whether restore is
  // enabled.
  row->setText(colTimePoints, QString::number(status.timePoints.size()));
  row->setTextAlignment(colTimePoints, Qt::AlignRight | Qt::AlignVCenter);
  return row;
}

void TMainForm::LoadProfileList() {
  lbProfileList->clear();
  auto names = MakeSlots();
  // A negative result from ListProfiles gives an empty list; anything above the 512 slots is cut
  // to 512.
  const int count = std::clamp(FEngine.ListProfiles(names.get()), 0, int(PELLUM_MAX_SLOTS));
  for (int i = 0; i < count; ++i) ShowProfile(TakeSlot(names[i]));
  // The names take what they need (within reason), the destinations the rest.
  lbProfileList->resizeColumnToContents(colName);
  // Content width plus 12, kept within 100 to 220: 80 becomes 100, 150 becomes 162, and 300
  // becomes 220.
  lbProfileList->setColumnWidth(colName, std::clamp(lbProfileList->columnWidth(colName) + 12, 100, 220));
  // The list was just cleared, so no row is selected and the time points start empty.
  ShowTimePoints();
  UpdateCommands();
}

void TMainForm::ShowTimePoints() {
  lvTimePoints->clear();
  const QString name = SelectedProfile();
  labTimePoints->setText(name.isEmpty() ? QStringLiteral("Time points of the selected profile:")
                                        : QStringLiteral("Time points of %1:").arg(Quoted(name)));
  if (name.isEmpty()) return;
  const QList<TTimePoint> points = FStatus->TimePoints(name);
  // Newest first.
  for (qsizetype i = points.size() - 1; i >= 0; --i) {
    // Rows go newest first, but each keeps its index into points in the user role, through which
    // btnRestoreClick maps a selected row back; with three points the rows hold 2, 1, 0.
    const TTimePoint& point = points[i];
    auto* row = new QTreeWidgetItem(lvTimePoints);
    row->setText(colTime, point.timeText);
    row->setData(colTime, Qt::UserRole, int(i));
    row->setToolTip(colTime, point.setPath);
    row->setText(colKind, point.kind);
    row->setText(colSize, point.size >= 0 ? FormatBytes(point.size) : QStringLiteral("missing"));
    row->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(colSealed, point.sealed ? QStringLiteral("yes") : QStringLiteral("no"));
  }
}

void TMainForm::lbProfileListSelectionChanged() {
  ShowTimePoints();
  UpdateCommands();
}

void TMainForm::UpdateCommands() {
  const bool running = FInBackup || FInRestore;
  QTreeWidgetItem* row = SelectedRow();
  const bool selected = row != nullptr;
  // Read from the time-point text that ShowProfile wrote into the row.
  const bool hasPoints = selected && row->text(colTimePoints).toInt() > 0;
  const bool any = lbProfileList->topLevelItemCount() > 0;
  const bool idle = !running;
  btnCreateProfile->setEnabled(idle);
  btnModifyProfile->setEnabled(idle && selected);
  btnRemoveProfile->setEnabled(idle && selected);
  btnRemoveAllProfile->setEnabled(idle && any);
  // While a backup runs, its button stays enabled as the stop button; the other run's button is
  // disabled.
  btnBackup->setEnabled(FInBackup || (idle && selected));
  btnRestore->setEnabled(FInRestore || (idle && hasPoints));
  const std::pair<QAction*, QPushButton*> mirrors[] = {
      {actCreateProfile, btnCreateProfile}, {actModifyProfile, btnModifyProfile},
      {actRemoveProfile, btnRemoveProfile}, {actRemoveAllProfile, btnRemoveAllProfile},
      {actBackup, btnBackup},               {actRestore, btnRestore}};
  // Each menu action copies the enabled state of its button.
  for (const auto& [action, button] : mirrors) action->setEnabled(button->isEnabled());
  // Commands whose engine function is null stay disabled.
  actOpenBackups->setEnabled(idle && FEngine.ImportProfile);
  actSchedule->setEnabled(idle && selected);
  actSourceItems->setEnabled(idle && selected && FEngine.ListSourceItems);
  actBackup->setText(FInBackup ? QStringLiteral("Stop &Backup") : QStringLiteral("Start &Backup"));
  actRestore->setText(FInRestore ? QStringLiteral("Stop Res&tore") : QStringLiteral("Start Res&tore..."));
}

// The argument is ignored; the state comes from the run flags.
void TMainForm::SetControlsForBackup(bool) { UpdateCommands(); }

void TMainForm::SetControlsForRestore(bool) { UpdateCommands(); }

// ------------------------------------------------------------ profile commands

// Saves what the profile dialog holds under name and reports the result.
bool TMainForm::SaveDialogProfile(const TProfileForm& dialog, const QString& name) {
  // The exclude patterns go first: a pattern the engine refuses changes nothing.
  if (FEngine.WriteExcludes) {
    // At most 512 patterns fit the slot array; more are refused before anything is saved.
    const QStringList patterns = dialog.Excludes();
    if (patterns.size() > int(PELLUM_MAX_SLOTS)) {
      ShowMessageBox(TMsgDlgType::Error, QStringLiteral("A profile can have at most %1 exclude patterns.").arg(int(PELLUM_MAX_SLOTS)));
      return false;
    }
    auto patternSlots = MakeSlots();
    for (int i = 0; i < patterns.size(); ++i) PutSlot(patternSlots[i], patterns[i]);
    QString error;
    // Only the low byte of the engine's result counts; an empty error text falls back to a message
    // naming the profile.
    if (!(FEngine.WriteExcludes(ToEngine(name), patternSlots.get(), int32_t(patterns.size()), KeepEngineError, &error) & 0xFF)) {
      ShowEngineError(error.isEmpty() ? QStringLiteral("The exclude patterns of %1 could not be saved.").arg(name) : error);
      return false;
    }
  }
  auto record = std::make_unique<ProfileExchange>();
  dialog.GetProfileExchange(*record);
  // ShowProfileError adds the engine's last profile error, when it offers one, under the failure
  // line.
  if (!(FEngine.SaveProfile(ToEngine(name), record.get()) & 0xFF)) {
    ShowProfileError(Substitute("Fail to save profile %1!", name));
    return false;
  }
  // The offsite copy is kept beside the profile; a refused remote brings the
  // dialog back (the profile itself is saved).
  if (FEngine.WriteOffsite && dialog.HasOffsite()) {
    QString errorText;
    const QString remote = TrimBlanks(dialog.txtOffsite->text());
    if (!(FEngine.WriteOffsite(ToEngine(name), ToEngine(remote), KeepEngineError, &errorText) & 0xFF)) {
      ShowMessageBox(TMsgDlgType::Error, errorText.isEmpty() ? Substitute("Fail to save profile %1!", name) : errorText);
      return false;
    }
  }
  ShowMessageBox(TMsgDlgType::Information, Substitute("Save profile %1 successfully!", name));
  return true;
}

void TMainForm::PrepareOffsite(TProfileForm& dialog, const QString& name) const {
  // Offsite editing needs all three engine functions; with any of them missing, the dialog gets no
  // tester and no value.
  if (!FEngine.ReadOffsite || !FEngine.WriteOffsite || !FEngine.TestOffsite) return;
  const PfnTestOffsite test = FEngine.TestOffsite;
  // The tester captures the function pointer itself, not this; a negative file count is a failure
  // with the engine's text.
  dialog.SetOffsiteTester([test](const QString& remote) {
    QString errorText;
    const int32_t files = test(ToEngine(remote), KeepEngineError, &errorText);
    if (files < 0) return TProfileForm::TOffsiteAnswer{false, errorText};
    return TProfileForm::TOffsiteAnswer{
        true, QStringLiteral("The offsite copy answers: %1 file(s) in its folder.").arg(files)};
  });
  PellumSlot remote{};
  // A new profile (empty name) skips the read; the field is filled only when ReadOffsite returns
  // 1.
  if (!name.isEmpty() && FEngine.ReadOffsite(ToEngine(name), &remote, 0) == 1) dialog.txtOffsite->setText(TakeSlot(remote));
}

void TMainForm::btnCreateProfileClick() {
  TProfileForm dialog(this, &FormSkin(), &ControlSkin());
  dialog.setWindowTitle(QStringLiteral("Create Backup Profile"));
  dialog.SetExistingNames(ProfileNames(), QString());
  dialog.txtExcludes->setEnabled(FEngine.WriteExcludes != nullptr);
  PrepareOffsite(dialog, QString());
  // A save that fails brings the dialog back with everything typed in it.
  while (dialog.exec() == QDialog::Accepted) {
    const QString name = dialog.txtName->text();
    if (!SaveDialogProfile(dialog, name)) continue;
    // The cached status is dropped before ShowProfile, so the new row is read afresh; selecting it
    // refreshes the time points through the selection signal.
    FStatus->Forget(name);
    lbProfileList->setCurrentItem(ShowProfile(name));
    break;
  }
  UpdateCommands();
}

void TMainForm::btnModifyProfileClick() {
  QTreeWidgetItem* selected = SelectedRow();
  if (!selected) {
    ShowMessageBox(TMsgDlgType::Warning, QStringLiteral("Please select the profile to be modified!"));
    return;
  }
  const QString oldName = selected->text(colName);
  auto record = std::make_unique<ProfileExchange>();
  // The record is loaded before the dialog opens; a failure shows an error and opens nothing.
  if (!(FEngine.LoadProfile(ToEngine(oldName), record.get()) & 0xFF)) {
    ShowMessageBox(TMsgDlgType::Error, Substitute("Fail to load profile %1!", oldName));
    return;
  }
  TProfileForm dialog(this, &FormSkin(), &ControlSkin());
  dialog.setWindowTitle(QStringLiteral("Modify Backup Profile"));
  dialog.SetProfileExchange(oldName, *record);
  dialog.txtExcludes->setEnabled(FEngine.ReadExcludes && FEngine.WriteExcludes);
  if (FEngine.ReadExcludes) {
    auto patterns = MakeSlots();
    const int count = FEngine.ReadExcludes(ToEngine(oldName), patterns.get());
    // A negative count ends the command without opening the dialog.
    if (count < 0) {
      ShowMessageBox(TMsgDlgType::Error, QStringLiteral("The exclude patterns of %1 cannot be read.").arg(oldName));
      return;
    }
    QStringList read;
    for (int i = 0; i < std::min(count, int(PELLUM_MAX_SLOTS)); ++i) read << TakeSlot(patterns[i]);
    dialog.SetExcludes(read);
  }
  dialog.SetExistingNames(ProfileNames(), oldName);
  PrepareOffsite(dialog, oldName);
  // Tracks the name the engine now has, so after a rename and a failed save the next attempt
  // renames from the new name.
  QString current = oldName;
  while (dialog.exec() == QDialog::Accepted) {
    const QString name = dialog.txtName->text();
    // A new name moves the profile with its history first; then the
    // settings are saved under it.
    if (name != current) {
      // A missing RenameProfile counts as a failed rename, and the dialog comes back.
      if (!(FEngine.RenameProfile && (FEngine.RenameProfile(ToEngine(current), ToEngine(name)) & 0xFF))) {
        ShowProfileError(QStringLiteral("Fail to rename profile %1 to %2!").arg(current, name));
        continue;
      }
      // The last-backup record moves from the old name to the new one, when there was one.
      if (FSetting) {
        const TLastRun run = Setting()->LastBackup(current);
        FStatus->Forget(current);
        if (run.time.isValid()) FStatus->RecordBackup(name, run);
      }
      current = name;
      selected->setText(colName, name);
    }
    // A failed save brings the dialog back; a rename already done is not undone.
    if (SaveDialogProfile(dialog, name)) break;
  }
  // The row is refilled under the final name even when the dialog was cancelled after a rename.
  ShowProfile(current, selected);
  ShowTimePoints();
  UpdateCommands();
}

void TMainForm::btnRemoveProfileClick() {
  QTreeWidgetItem* selected = SelectedRow();
  if (!selected) {
    ShowMessageBox(TMsgDlgType::Warning, QStringLiteral("Please select the profile to be removed!"));
    return;
  }
  const QString name = selected->text(colName);
  const QString destination = selected->text(colDestination);
  TQuestion question{QStringLiteral("Remove the profile %1?").arg(Quoted(name)),
                     destination.isEmpty()
                         ? QStringLiteral("Its backup set files stay where they are; only the profile is removed.")
                         : QStringLiteral("Its backup set files stay in %1; only the profile is removed.").arg(destination),
                     QStringLiteral("&Remove"), QStringLiteral("&Cancel")};
  // Nothing is removed unless the user confirms.
  if (!TWexaMessageBox::Current().Ask(this, question)) return;
  if (FEngine.DeleteProfile(ToEngine(name)) & 0xFF) {
    FStatus->Forget(name);
    ShowMessageBox(TMsgDlgType::Information, Substitute("Delete profile %1 successfully!", name));
    // Deleting the item removes its row from the table.
    delete selected;
  } else {
    ShowProfileError(Substitute("Fail to delete profile %1!", name));
  }
  ShowTimePoints();
  UpdateCommands();
}

void TMainForm::btnRemoveAllProfileClick() {
  const QStringList names = ProfileNames();
  if (names.isEmpty()) return;
  TQuestion question{QStringLiteral("Remove all %1 profiles?").arg(names.size()),
                     QStringLiteral("%1\n\nTheir backup set files stay where they are; only the profiles are removed.")
                         .arg(names.join(QStringLiteral(", "))),
                     QStringLiteral("Remove &All"), QStringLiteral("&Cancel")};
  if (!TWexaMessageBox::Current().Ask(this, question)) return;
  int deleted = 0;
  QStringList causes;  // why each one that stayed could not be deleted
  // Walks from the last row, so taking row i does not shift the rows still to be visited.
  for (int i = lbProfileList->topLevelItemCount() - 1; i >= 0; --i) {
    const QString name = lbProfileList->topLevelItem(i)->text(colName);
    if (FEngine.DeleteProfile(ToEngine(name)) & 0xFF) {
      FStatus->Forget(name);
      delete lbProfileList->takeTopLevelItem(i);
      ++deleted;
      continue;
    }
    // The engine's profile error is read right after the failed delete, before the next call.
    const QString cause = ProfileErrorText();
    if (!cause.isEmpty()) causes << QStringLiteral("%1: %2").arg(name, cause);
  }
  if (deleted > 0)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Delete %1 profiles successfully!").arg(deleted));
  // With 5 profiles and 3 deleted, this reports 2 of 5; the rows not deleted stay in the list.
  if (deleted < names.size())
    TWexaMessageBox::Current().Show(
        this, TMessage{TMsgDlgType::Error,
                       QStringLiteral("%1 of %2 profiles could not be deleted; they stay in the list.")
                           .arg(names.size() - deleted)
                           .arg(names.size()),
                       causes.join(QLatin1Char('\n')), {}});
  ShowTimePoints();
  UpdateCommands();
}

// ------------------------------------------------------------ backups in a folder

namespace {

// The profile name a copy carries: its file name, or the one copy in a folder.
QString CopyName(const QString& source) {
  // A file named Docs plus the suffix gives Docs. A folder counts only when it holds exactly one
  // such file, hidden ones included; otherwise the name is empty.
  const QString suffix = QStringLiteral(".tarnwell-profile");
  QFileInfo info(source);
  if (info.isDir()) {
    const QStringList copies = QDir(source).entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden);
    if (copies.size() != 1) return QString();
    info = QFileInfo(QDir(source).filePath(copies.first()));
  }
  const QString file = info.fileName();
  return file.endsWith(suffix) ? file.left(file.size() - suffix.size()) : QString();
}

}  // namespace

void TMainForm::OpenBackupsClick() {
  // Ignored while a run is going or when the engine cannot import.
  if (!FEngine.ImportProfile || FInBackup || FInRestore) return;
  const QString source = TWexaPicker::Current().OpenBackups(this, QDir::homePath());
  if (source.isEmpty()) return;
  const QStringList before = ProfileNames();
  // First under the copy's own name; a name that is taken is never
  // overwritten: the user names the profile, and may cancel.
  QString name;
  // The first attempt passes no name, so the engine uses the copy's own. A result of -1 means the
  // name is taken, and the user is asked for another. Any other result but 1 ends with an error.
  for (;;) {
    QString error;
    const int32_t result =
        FEngine.ImportProfile(ToEngine(source), name.isEmpty() ? nullptr : ToEngine(name), KeepEngineError, &error);
    if (result == 1) break;
    if (result != -1) {
      ShowEngineError(error.isEmpty() ? QStringLiteral("The backups in %1 could not be opened.").arg(source) : error);
      return;
    }
    const QString taken = name.isEmpty() ? CopyName(source) : name;
    const TQuestion question{
        taken.isEmpty() ? QStringLiteral("A profile of that name exists already.")
                        : QStringLiteral("A profile named %1 exists already.").arg(Quoted(taken)),
        QStringLiteral("It is not replaced. Open the backups in %1 as a new profile named:").arg(source),
        QStringLiteral("&Open"), QStringLiteral("&Cancel")};
    // Suggests the taken name plus " 2", such as "Docs 2"; an empty answer cancels.
    name = TWexaMessageBox::Current().AskText(this, question, taken.isEmpty() ? QString() : taken + QStringLiteral(" 2"));
    if (name.isEmpty()) return;
  }
  LoadProfileList();
  QString opened = name;
  // The opened profile is the one that was not in the list before; if none is new, the typed name
  // is used.
  for (const QString& listed : ProfileNames())
    if (!before.contains(listed)) opened = listed;
  if (QTreeWidgetItem* row = RowOf(opened)) {
    lbProfileList->setCurrentItem(row);
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Opened the backups in %1 as profile %2: %3 time point(s).")
                                                 .arg(source, Quoted(opened), row->text(colTimePoints)));
  }
}

// ------------------------------------------------------------ what a backup stores

void TMainForm::SourceItemsClick() {
  const QString name = SelectedProfile();
  // Does nothing without a selection, during a run, or when the engine cannot list source items.
  if (name.isEmpty() || FInBackup || FInRestore || !FEngine.ListSourceItems) return;
  TSourceItemsForm dialog(this, &FormSkin(), &ControlSkin());
  QString error;
  if (!dialog.ShowItems(FEngine, name, error)) {
    ShowEngineError(error.isEmpty() ? QStringLiteral("The sources of %1 cannot be listed.").arg(name) : error);
    return;
  }
  dialog.exec();
}

// ------------------------------------------------------------ schedules

void TMainForm::ScheduleClick() {
  const QString name = SelectedProfile();
  if (name.isEmpty() || FInBackup || FInRestore) return;
  // An empty path means no command-line tool was found, and scheduling is refused with a message.
  const QString cli = TScheduleTool::FindCli();
  if (cli.isEmpty()) {
    TWexaMessageBox::Current().Show(
        this, TMessage{TMsgDlgType::Error, QStringLiteral("Backups cannot be scheduled: tarnwell-cli is missing."),
                       QStringLiteral("Schedules are written by tarnwell-cli, which is looked for in %1 and on the PATH. "
                                      "Install it with the program.")
                           .arg(QCoreApplication::applicationDirPath()),
                       {}});
    return;
  }
  const TScheduleTool tool(cli);
  TSchedule schedule;
  QString error;
  if (!tool.Read(name, schedule, error)) {
    TWexaMessageBox::Current().Show(
        this, TMessage{TMsgDlgType::Error, QStringLiteral("The schedule of %1 cannot be read.").arg(Quoted(name)), error, {}});
    return;
  }
  TScheduleForm dialog(this, &FormSkin(), &ControlSkin());
  dialog.SetSchedule(name, schedule);
  if (dialog.exec() != QDialog::Accepted) return;
  // Apply updates schedule in place; an empty text afterwards means the profile is no longer
  // scheduled.
  if (!tool.Apply(name, dialog.When(), schedule, error)) {
    TWexaMessageBox::Current().Show(
        this, TMessage{TMsgDlgType::Error, QStringLiteral("The schedule of %1 cannot be set.").arg(Quoted(name)), error, {}});
    return;
  }
  if (schedule.text.isEmpty()) {
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Backups of %1 are no longer scheduled.").arg(Quoted(name)));
    return;
  }
  QStringList lines;
  // The next run is stored as ISO text and shown in local time.
  if (!schedule.nextRun.isEmpty())
    lines << QStringLiteral("Next run: %1")
                 .arg(QDateTime::fromString(schedule.nextRun, Qt::ISODate).toLocalTime().toString(QStringLiteral("ddd yyyy-MM-dd HH:mm")));
  // When the timer could not be enabled, the message becomes a warning that carries the commands
  // to enable it by hand.
  if (!schedule.enabled)
    lines << QStringLiteral("No systemd user manager could be reached, so the timer is not enabled yet. Enable it in "
                            "your session with:\n%1\nor run the backup from cron (crontab -e) with:\n%2")
                 .arg(schedule.enableCommand, schedule.crontabLine);
  TWexaMessageBox::Current().Show(
      this, TMessage{schedule.enabled ? TMsgDlgType::Information : TMsgDlgType::Warning,
                     QStringLiteral("Backups of %1 are scheduled: %2.").arg(Quoted(name), schedule.text),
                     lines.join(QLatin1Char('\n')), {}});
}

// ------------------------------------------------------------ backup and restore

const TMainForm::TRunCommand TMainForm::kBackupCommand = {
    &TMainForm::btnBackup,         &TMainForm::BackupTimer, &TMainForm::FInBackup,
    &TMainForm::FIsStoppingBackup, "&Start Backup",         "&Stop Backup",
    "Backup",                      &TMainForm::SetControlsForBackup};
// Both runs share BeginRun, EndRun and ShowOutcome through these tables of member pointers:
// button, timer, running flag, stop flag, start and stop captions, noun and control updater.
const TMainForm::TRunCommand TMainForm::kRestoreCommand = {
    &TMainForm::btnRestore,         &TMainForm::RestoreTimer, &TMainForm::FInRestore,
    &TMainForm::FIsStoppingRestore, "Start Res&tore",         "Stop Res&tore",
    "Restore",                      &TMainForm::SetControlsForRestore};

void TMainForm::BeginRun(const TRunCommand& command, const QString& profile) {
  // The flags are set before setControls, so UpdateCommands sees the run and leaves only its stop
  // button enabled.
  this->*command.inRun = true;
  this->*command.isStopping = false;
  FRunProfile = profile;
  (this->*command.button)->setText(QString::fromLatin1(command.stopText));
  SetSkinElement(this->*command.button, "stopbutton");
  (this->*command.setControls)(false);
}

// The panel starts afresh when a run really starts (not for a restore
// dialog that is cancelled: the last outcome stays in view).
void TMainForm::ClearProgressPanel() {
  // The percent history and the work clock are reset so ShowRemainingTime starts over.
  FLastPercent = FPreviousPercent = 0;
  FWorkStart = QDateTime();
  Gauge->setValue(0);
  SetOutcome(Gauge, QString());
  SetOutcome(labProgress, QString());
  labProgress->setText(ProgressText(0));
  labCounts->clear();
  FRunWarnings.clear();
  labRemainingTime->setText(QStringLiteral("calculating..."));
}

void TMainForm::EndRun(const TRunCommand& command) {
  // Flags are cleared before setControls so the commands come back; CloseIfAsked runs last, so a
  // close asked for during the run happens only after this reset.
  this->*command.inRun = false;
  this->*command.isStopping = false;
  (this->*command.button)->setText(QString::fromLatin1(command.startText));
  SetSkinElement(this->*command.button, "startbutton");
  (this->*command.timer)->stop();
  (this->*command.setControls)(true);
  FNotifier->RunEnded();
  CloseIfAsked();
}

void TMainForm::ShowOutcome(const TRunCommand& command, const QString& outcome) {
  const QString noun = QString::fromLatin1(command.noun);
  // A failed or stopped run ends at the point it reached, not at the 100
  // percent the engine reports on every way out.
  if (outcome == QLatin1String("completed")) {
    Gauge->setValue(100);
  } else {
    // A run that did not complete and whose last value was 100 falls back to the value before:
    // last 100 with previous 47 shows 47, last 63 shows 63, and at most 99 either way.
    const int reached = FLastPercent >= 100 ? FPreviousPercent : FLastPercent;
    // Blocked so the gauge's change handler does not overwrite the percent history or the
    // remaining time just set.
    const QSignalBlocker quiet(Gauge);
    Gauge->setValue(std::min(reached, 99));
  }
  SetOutcome(Gauge, outcome);
  SetOutcome(labProgress, outcome);
  labProgress->setText(QStringLiteral("%1 %2").arg(noun, outcome));
  labRemainingTime->setText(QStringLiteral("-"));
  ShowElapsedTime();
  FNotifier->Notify(outcome, QStringLiteral("%1 of %2 %3").arg(noun, Quoted(FRunProfile), outcome),
                    QStringLiteral("Time taken: %1").arg(labConsumedTime->text()));
}

void TMainForm::btnBackupClick() {
  // RunWorker's event loop brings a second click back into this handler; while a backup runs, the
  // click only asks it to stop.
  if (FInBackup) {
    FIsStoppingBackup = true;
    return;
  }
  const QString name = SelectedProfile();
  // BeginRun comes before the name check and EndRun is bound to the scope, so even the empty-name
  // return goes through both.
  BeginRun(kBackupCommand, name);
  Finally idle([this] { EndRun(kBackupCommand); });

  if (name.isEmpty()) {
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("Please select the profile to be backuped!"));
    return;
  }
  ClearProgressPanel();
  // The sources are kept for ShowEngineError, which lists the ones that are missing.
  FRunSources = FStatus->Read(name).sources;
  FStartTime = QDateTime::currentDateTime();
  BackupTimer->start();
  ShowElapsedTime();
  FNotifier->RunStarted(QStringLiteral("Backing up %1").arg(Quoted(name)));
  const bool successful = RunBackupThread(name);
  BackupTimer->stop();
  // A stop request wins over the result of the run.
  const QString outcome = FIsStoppingBackup ? QStringLiteral("stopped")
                          : successful      ? QStringLiteral("completed")
                                            : QStringLiteral("failed");
  ShowOutcome(kBackupCommand, outcome);
  // What the list shows of the profile: this run, and the set it wrote.
  TLastRun run{FStartTime, outcome, -1, {}, 0};
  // The size is taken from the newest time point only after a successful run.
  if (successful) {
    const QList<TTimePoint> points = FStatus->TimePoints(name);
    if (!points.isEmpty()) run.size = points.last().size;
  }
  FStatus->RecordBackup(name, run);
  if (QTreeWidgetItem* row = RowOf(name)) ShowProfile(name, row);
  ShowTimePoints();
  // With Quitting true, the closing message boxes are skipped.
  if (Quitting()) return;
  if (FIsStoppingBackup)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("User aborts the backup process!"));
  else if (successful)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Backup completes successfully!"));
  else
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("Backup fails!"));
  ShowRunWarnings(QStringLiteral("backup"));
}

void TMainForm::btnRestoreClick() {
  if (FInRestore) {
    FIsStoppingRestore = true;
    return;
  }
  const QString name = SelectedProfile();
  BeginRun(kRestoreCommand, name);
  Finally idle([this] { EndRun(kRestoreCommand); });

  if (name.isEmpty()) {
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("Please select the profile to be restored!"));
    return;
  }
  // Time points are read before the dialog; without any, the restore ends with an error.
  const QList<TTimePoint> points = FStatus->TimePoints(name);
  if (points.isEmpty()) {
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("The profile does not contain any time point that can be restored!"));
    return;
  }
  TRestoreForm dialog(this, &FormSkin(), &ControlSkin());
  dialog.lbTimeList->clear();
  QStringList setFiles;
  for (const TTimePoint& point : points) {
    dialog.lbTimeList->addItem(point.timeText);
    setFiles << point.setPath;
  }
  if (FEngine.ListTimePointItems) dialog.Browse(FEngine, name, setFiles);
  // The time point chosen in the main window, else the newest.
  int chosen = int(points.size()) - 1;
  // The user-role index maps the selected row back to its place in points, since the table lists
  // them in reverse.
  if (QTreeWidgetItem* row = lvTimePoints->selectedItems().value(0)) chosen = row->data(colTime, Qt::UserRole).toInt();
  dialog.lbTimeList->setCurrentRow(chosen);
  if (dialog.exec() != QDialog::Accepted) return;
  // A path from VersionSetPath, when it is not empty, takes precedence over the set at
  // TimePointIndex.
  const QString setFile =
      dialog.VersionSetPath().isEmpty() ? setFiles.value(dialog.TimePointIndex()) : dialog.VersionSetPath();
  const QString destination = dialog.Destination();

  ClearProgressPanel();
  FStartTime = QDateTime::currentDateTime();
  RestoreTimer->start();
  ShowElapsedTime();
  FNotifier->RunStarted(QStringLiteral("Restoring %1").arg(Quoted(name)));
  const bool successful = RunRestoreThread(name, setFile, destination, dialog.Selection());
  RestoreTimer->stop();
  ShowOutcome(kRestoreCommand, FIsStoppingRestore ? QStringLiteral("stopped")
                               : successful       ? QStringLiteral("completed")
                                                  : QStringLiteral("failed"));
  if (Quitting()) return;
  if (FIsStoppingRestore)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("User aborts the Restore process!"));
  else if (successful)
    ShowMessageBox(TMsgDlgType::Information, QStringLiteral("Restore completes successfully!"));
  else
    ShowMessageBox(TMsgDlgType::Error, QStringLiteral("Restore fails!"));
  ShowRunWarnings(QStringLiteral("restore"));
}

bool TMainForm::RunBackupThread(const QString& backupKeyName) {
  return RunWorker(new TBackupThread(this, backupKeyName, FEngine), FIsStoppingBackup);
}

bool TMainForm::RunRestoreThread(const QString& backupKeyName, const QString& srcFile, const QString& destDir,
                                 const QStringList& selection) {
  return RunWorker(new TRestoreThread(this, backupKeyName, srcFile, destDir, FEngine, selection), FIsStoppingRestore);
}

bool TMainForm::RunWorker(TWorkerThread* started, const bool& stopFlag) {
  // The worker is owned here and deleted on return.
  std::unique_ptr<TWorkerThread> worker(started);
  bool finished = false;
  // Queued to this thread, so the flag changes inside processEvents and ends the loop; it captures
  // the local by reference.
  connect(worker.get(), &QThread::finished, this, [&finished] { finished = true; }, Qt::QueuedConnection);
  worker->start(QThread::TimeCriticalPriority);
  // Sleep until anything arrives (the worker's messages, timer ticks, clicks,
  // the worker's end); handle it; pass a stop request on to the worker.
  QEventLoop loop;
  while (!finished) {
    // Blocks until an event arrives, then handles the pending ones.
    loop.processEvents(QEventLoop::WaitForMoreEvents);
    // Checked after each batch, so a stop click or a close reaches the worker at the next event.
    if (stopFlag) worker->Terminate();
  }
  // Terminate and WaitFor run once more after the finished signal, before the worker is deleted.
  worker->Terminate();
  worker->WaitFor();
  return worker->IsSuccessful();
}

void TMainForm::ShowElapsedTime() {
  labConsumedTime->setText(FormatDuration(FStartTime.secsTo(QDateTime::currentDateTime())));
}

void TMainForm::ShowRemainingTime() {
  if (!(FInBackup || FInRestore)) return;
  // Work proper runs from 10 to 100 percent; the rest takes as long again
  // as the part done took, in proportion.
  const double done = (FLastPercent - 10) / 90.0;
  // At 55 percent, done is 45/90 = 0.5, so 30 seconds spent leave about 30 more. At 10 percent or
  // below, or before the work clock starts, the old text stays.
  if (!FWorkStart.isValid() || done <= 0.0) return;
  const double spent = double(FWorkStart.msecsTo(QDateTime::currentDateTime())) / 1000.0;
  // Adding 0.5 rounds to the nearest second.
  labRemainingTime->setText(FormatDuration(qint64(spent * (1.0 - done) / done + 0.5)));
}

void TMainForm::BackupTimerTimer() {
  // Ticks that arrive after the run ended are ignored.
  if (!FInBackup) return;
  ShowElapsedTime();
  ShowRemainingTime();
}

void TMainForm::RestoreTimerTimer() {
  if (!FInRestore) return;
  ShowElapsedTime();
  ShowRemainingTime();
}

// ------------------------------------------------------------ engine messages

void TMainForm::ShowEngineError(const QString& text) {
  // The dialog shows what failed as its heading, the path and cause as lines, and the engine's
  // whole text as details.
  const TEngineError error = ParseEngineError(text);
  QStringList lines;
  if (!error.path.isEmpty()) lines << QStringLiteral("Path: %1").arg(error.path);
  if (!error.cause.isEmpty()) lines << QStringLiteral("Cause: %1").arg(error.cause);
  // Only a backup error that names no path lists the run's sources that no longer exist.
  if (error.path.isEmpty() && FInBackup)
    for (const QString& source : FRunSources)
      if (!QFileInfo::exists(source))
        lines << QStringLiteral("Missing source: %1").arg(source);
  TWexaMessageBox::Current().Show(this, TMessage{TMsgDlgType::Error, error.what, lines.join(QLatin1Char('\n')), text});
}

QString TMainForm::ProfileErrorText() const {
  PellumSlot cause{};
  // Empty when the engine lacks LastProfileError or does not return 1.
  if (FEngine.LastProfileError && FEngine.LastProfileError(&cause) == 1) return TakeSlot(cause);
  return QString();
}

void TMainForm::ShowProfileError(const QString& failure) {
  TWexaMessageBox::Current().Show(this, TMessage{TMsgDlgType::Error, failure, ProfileErrorText(), {}});
}

void TMainForm::ShowRunWarnings(const QString& noun) {
  if (FRunWarnings.isEmpty()) return;
  // The first few in the box, every one in the details.
  constexpr int kShown = 5;
  // With 8 warnings, the box shows 5 and "... and 3 more", and the details show all 8.
  QStringList lines = FRunWarnings.mid(0, kShown);
  if (FRunWarnings.size() > kShown) lines << QStringLiteral("... and %1 more (see the details).").arg(FRunWarnings.size() - kShown);
  TWexaMessageBox::Current().Show(
      this, TMessage{TMsgDlgType::Warning,
                     QStringLiteral("The %1 of %2 ended with %3 warning(s).").arg(noun, Quoted(FRunProfile)).arg(FRunWarnings.size()),
                     lines.join(QLatin1Char('\n')), FRunWarnings.join(QLatin1Char('\n'))});
}

void TMainForm::HandleFormMessage(unsigned message, quintptr wParam, bool& handled) {
  // wParam carries a text pointer, a counts record or an out integer, depending on the message;
  // handled is cleared only for unknown messages.
  switch (message) {
    case MSG_ERROR_TEXT:
      ShowEngineError(FromEngine(reinterpret_cast<const char16_t*>(wParam)));
      break;
    case MSG_REMAINING_TIME:
      // The engine's estimate counts whole minutes; until the program has its
      // own (in seconds, from the progress) it shows the engine's.
      if (!FWorkStart.isValid() || FLastPercent <= 10)
        labRemainingTime->setText(FromEngine(reinterpret_cast<const char16_t*>(wParam)));
      break;
    case MSG_WARNING_TEXT:
      // Warnings are collected during the run and shown together by ShowRunWarnings.
      FRunWarnings << FromEngine(reinterpret_cast<const char16_t*>(wParam));
      break;
    case MSG_PROGRESS_COUNTS: {
      const auto* counts = reinterpret_cast<const PellumProgressCounts*>(wParam);
      // The rate counts from the work clock once it runs, else from the run's start.
      const QDateTime since = FWorkStart.isValid() ? FWorkStart : FStartTime;
      labCounts->setText(FormatCounts(counts->filesDone, counts->filesTotal, counts->bytesDone, counts->bytesTotal,
                                      double(since.msecsTo(QDateTime::currentDateTime())) / 1000.0));
      break;
    }
    // The engine's query gets -1 to stop and 0 to go on.
    case MSG_QUERY_STOP_BACKUP:
      *reinterpret_cast<int32_t*>(wParam) = FIsStoppingBackup ? -1 : 0;
      break;
    case MSG_QUERY_STOP_RESTORE:
      *reinterpret_cast<int32_t*>(wParam) = FIsStoppingRestore ? -1 : 0;
      break;
    default:
      handled = false;
      break;
  }
}

// ------------------------------------------------------------ closing

void TMainForm::changeEvent(QEvent* event) {
  // Each time the window becomes active while idle, every row is read again from the status
  // source. The time points are rebuilt only when the selected row's count changed, so their
  // selection survives otherwise.
  TWexaMainForm::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || FInBackup || FInRestore) return;
  QTreeWidgetItem* selected = SelectedRow();
  const QString points = selected ? selected->text(colTimePoints) : QString();
  for (int i = 0; i < lbProfileList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lbProfileList->topLevelItem(i);
    ShowProfile(row->text(colName), row);
  }
  if (selected && selected->text(colTimePoints) != points) ShowTimePoints();
  UpdateCommands();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FInBackup || FInRestore) {
    // A close during a run is always refused; a confirmed one sets the stop flag and
    // FCloseRequested, and EndRun then closes through CloseIfAsked.
    event->ignore();
    if (FCloseRequested) return;  // already stopping
    const QString noun = FInBackup ? QStringLiteral("backup") : QStringLiteral("restore");
    TQuestion question{QStringLiteral("A %1 of %2 is running.").arg(noun, Quoted(FRunProfile)),
                       QStringLiteral("Stop it and quit, or keep it running?"), QStringLiteral("&Stop and Quit"),
                       QStringLiteral("&Keep Running")};
    if (!TWexaMessageBox::Current().Ask(this, question)) return;
    FCloseRequested = true;
    (FInBackup ? FIsStoppingBackup : FIsStoppingRestore) = true;
    return;
  }
  // The geometry is stored into the settings before the window closes.
  if (FSetting) Setting()->WindowGeometry = saveGeometry();
  event->accept();
}

void TMainForm::CloseIfAsked() {
  if (FCloseRequested) {
    FCloseRequested = false;
    // Posted with zero delay, so the close happens once control is back in the event loop, after
    // the run handler has finished.
    QTimer::singleShot(0, this, &QWidget::close);
  }
}
