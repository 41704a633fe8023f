/*
 * Builds the framework main window and the hidden message window that carries requests from worker
 * threads to it. The constructor creates the menu, the header with banner and tab buttons, four
 * hidden pages, the progress panel and the footer; FormCreate, called once by the derived window,
 * fills in texts, size, position and the help path and ends with InitializeForm. The first show
 * selects the repair tab through MainTabChange, which shows one page and tells the derived window.
 * Messages given to Send reach FormWndProc on the main thread, where the progress message is
 * handled here and every other one goes to HandleFormMessage.
 */
#include "WexaMain.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "WexaArt.h"
#include "WexaFormat.h"
#include "WexaHelp.h"
#include "WexaHelpFile.h"
#include "WexaPanel.h"
#include "WexaSkin.h"

#ifndef TARNWELL_FILE_VERSION
// Version shown on the About page when the build defines none.
#define TARNWELL_FILE_VERSION "0.0.0.0"
#endif

namespace {

// Header height in pixels; the banner is drawn at this height too.
constexpr int kHeaderHeight = 74;

// The product name and the tab texts of the string table.
const char* const kProductName = "Halvorn Backup";
// Second line of the banner drawn into the header.
const char* const kTagLine = "Backup & Restore";

// Makes a checkable header tab. The "tag" property is the page number MainTabChange reads, and
// auto-exclusive makes checking one tab uncheck the other tabs under the same parent.
QPushButton* MakeTab(QWidget* parent, const char* name, int tag, const QString& caption, const QString& hint) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setProperty("tag", tag);
  button->setCheckable(true);
  button->setAutoExclusive(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setToolTip(hint);
  SetSkinElement(button, "maintabbutton");
  return button;
}

// Pages start hidden; MainTabChange shows only the page of the active tab.
TWexaPanel* MakePage(QWidget* parent, const char* name) {
  auto* page = new TWexaPanel(parent);
  page->setObjectName(QString::fromLatin1(name));
  page->hide();
  return page;
}

}  // namespace

// ------------------------------------------------------------ message window

TWexaMessageWindow::TWexaMessageWindow(TWexaMainForm* owner) : QObject(owner), FOwner(owner) {}

// On the message window's own thread the window procedure runs at once. From another thread the
// lambda is queued to that thread and the caller blocks until it has run, which is why capturing
// result by reference is valid and result is set before the return. The same-thread check matters:
// a blocking queued call to one's own thread would wait on itself.
qintptr TWexaMessageWindow::Send(unsigned message, quintptr wParam, quintptr lParam) {
  qintptr result = 0;
  auto deliver = [&] { result = FOwner->FormWndProc(message, wParam, lParam); };
  if (QThread::currentThread() == thread())
    deliver();
  else
    QMetaObject::invokeMethod(this, deliver, Qt::BlockingQueuedConnection);
  return result;
}

// ------------------------------------------------------------ main window

TWexaMainForm::TWexaMainForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MainForm"));
  // The control skin styles the whole window and every child widget in it.
  setStyleSheet(ControlSkin().StyleSheet);
  setWindowIcon(ProgramIcon());

  mnuMain = new QMenuBar(this);
  mnuMain->setObjectName(QStringLiteral("mnuMain"));
  mnuFile = mnuMain->addMenu(QStringLiteral("&File"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  actQuit = mnuFile->addAction(QStringLiteral("&Quit"));
  actQuit->setObjectName(QStringLiteral("actQuit"));
  // The platform's standard quit shortcut; QuitRole lets Qt move the item to where the platform
  // puts quit commands.
  actQuit->setShortcut(QKeySequence::Quit);
  actQuit->setMenuRole(QAction::QuitRole);
  // Quit closes the main window rather than quitting the application directly.
  connect(actQuit, &QAction::triggered, this, &QWidget::close);

  // Header: banner at the left, the tab buttons at the right.
  palHeader = new TWexaPanel(this);
  palHeader->setObjectName(QStringLiteral("palHeader"));
  palHeader->setFixedHeight(kHeaderHeight);
  imgBanner = new QLabel(palHeader);
  imgBanner->setObjectName(QStringLiteral("imgBanner"));
  palRightHeader = new TWexaPanel(palHeader);
  palRightHeader->setObjectName(QStringLiteral("palRightHeader"));
  palRightHeader->SetTransparent(true);
  // Captions and hints are empty here and set in FormCreate; tags 1 to 4 select the page in
  // MainTabChange.
  btnRepairTab = MakeTab(palRightHeader, "btnRepairTab", 1, QString(), QString());
  btnBatchRepairTab = MakeTab(palRightHeader, "btnBatchRepairTab", 2, QString(), QString());
  btnOptionsTab = MakeTab(palRightHeader, "btnOptionsTab", 3, QString(), QString());
  btnAboutTab = MakeTab(palRightHeader, "btnAboutTab", 4, QString(), QString());
  // Only the repair and about tabs start visible; the batch and options tabs are created but
  // hidden.
  btnBatchRepairTab->hide();
  btnOptionsTab->hide();
  auto* tabs = new QHBoxLayout(palRightHeader);
  tabs->setContentsMargins(0, 0, 18, 0);
  tabs->setSpacing(4);
  // The stretch comes first so the tabs sit at the right edge, and AlignBottom seats them on the
  // header's lower edge.
  tabs->addStretch();
  for (QPushButton* tab : {btnRepairTab, btnBatchRepairTab, btnOptionsTab, btnAboutTab})
    tabs->addWidget(tab, 0, Qt::AlignBottom);
  for (QPushButton* tab : {btnRepairTab, btnBatchRepairTab, btnOptionsTab, btnAboutTab})
    connect(tab, &QPushButton::clicked, this, [this, tab] { MainTabChange(tab); });
  auto* header = new QHBoxLayout(palHeader);
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(imgBanner, 0, Qt::AlignLeft | Qt::AlignVCenter);
  header->addStretch();
  header->addWidget(palRightHeader);

  // Pages.
  palRepairTab = MakePage(this, "palRepairTab");
  palBatchRepairTab = MakePage(this, "palBatchRepairTab");
  palOptionsTab = MakePage(this, "palOptionsTab");
  palAboutTab = MakePage(this, "palAboutTab");

  imgIcon = new QLabel(palAboutTab);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  // The icon is drawn at 112 pixels and the label fixed to the same size, so the grid cannot
  // stretch it.
  imgIcon->setPixmap(DrawIconPixmap(112));
  imgIcon->setFixedSize(112, 112);
  labTitle = new QLabel(palAboutTab);
  labTitle->setObjectName(QStringLiteral("labTitle"));
  labVersionPrompt = new QLabel(QStringLiteral("Version:"), palAboutTab);
  labVersionPrompt->setObjectName(QStringLiteral("labVersionPrompt"));
  labVersion = new QLabel(palAboutTab);
  labVersion->setObjectName(QStringLiteral("labVersion"));
  // The version number can be selected with the mouse and copied.
  labVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* labAboutText = new QLabel(palAboutTab);
  labAboutText->setObjectName(QStringLiteral("labAboutText"));
  labAboutText->setWordWrap(true);
  labAboutText->setText(QStringLiteral(
      "Keeps named backup profiles of your files and folders, backs them up in full, "
      "incrementally or differentially into compressed backup sets, and restores any "
      "time point to where the files came from or into a folder of your choice.\n\n"
      "Press F1 for help."));
  // The icon spans the three rows at the left; title, version line and description stack at the
  // right.
  auto* about = new QGridLayout(palAboutTab);
  about->setContentsMargins(60, 50, 60, 30);
  about->setHorizontalSpacing(28);
  about->addWidget(imgIcon, 0, 0, 3, 1, Qt::AlignTop);
  about->addWidget(labTitle, 0, 1);
  auto* version = new QHBoxLayout;
  version->setSpacing(6);  // "Version: 1.5.0.0", not "Version:1.5.0.0"
  version->addWidget(labVersionPrompt);
  version->addWidget(labVersion);
  version->addStretch();
  about->addLayout(version, 1, 1);
  about->addWidget(labAboutText, 2, 1, Qt::AlignTop);
  // Column 1 and row 2 take all spare room, so the description grows while icon, title and version
  // keep their sizes.
  about->setColumnStretch(1, 1);
  about->setRowStretch(2, 1);

  // Progress panel.
  palProgress = new TWexaPanel(this);
  palProgress->setObjectName(QStringLiteral("palProgress"));
  labProgress = new QLabel(palProgress);
  labProgress->setObjectName(QStringLiteral("labProgress"));
  Gauge = new QProgressBar(palProgress);
  Gauge->setObjectName(QStringLiteral("Gauge"));
  // The range 0 to 100 matches the percent carried by the progress message.
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  Gauge->setTextVisible(false);
  Gauge->setFixedHeight(10);
  labConsumedTimePrompt = new QLabel(QStringLiteral("Time consumed: "), palProgress);
  labConsumedTimePrompt->setObjectName(QStringLiteral("labConsumedTimePrompt"));
  labConsumedTimePrompt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labConsumedTime = new QLabel(palProgress);
  labConsumedTime->setObjectName(QStringLiteral("labConsumedTime"));
  labConsumedTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The minimum width keeps the column from narrowing as shorter time texts arrive.
  labConsumedTime->setMinimumWidth(180);
  Label5 = new QLabel(QStringLiteral("Estimated remaining time: "), palProgress);
  Label5->setObjectName(QStringLiteral("Label5"));
  Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labRemainingTime = new QLabel(palProgress);
  labRemainingTime->setObjectName(QStringLiteral("labRemainingTime"));
  labRemainingTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Same minimum width as the consumed time, so both value columns line up.
  labRemainingTime->setMinimumWidth(180);
  labStage = new QLabel(palProgress);
  labStage->setObjectName(QStringLiteral("labStage"));
  // labStage is created hidden and never placed in the grid here.
  labStage->hide();
  auto* progress = new QGridLayout(palProgress);
  progress->setContentsMargins(12, 3, 12, 6);
  progress->setHorizontalSpacing(4);
  progress->setVerticalSpacing(1);
  // The percentage text spans both time rows at the left, prompts and values sit in columns 1 and
  // 2, and the gauge runs along the bottom across all three columns; column 0 takes the spare
  // width.
  progress->addWidget(labProgress, 0, 0, 2, 1);
  progress->addWidget(labConsumedTimePrompt, 0, 1);
  progress->addWidget(labConsumedTime, 0, 2);
  progress->addWidget(Label5, 1, 1);
  progress->addWidget(labRemainingTime, 1, 2);
  progress->addWidget(Gauge, 2, 0, 1, 3);
  progress->setColumnStretch(0, 1);
  // The progress panel stays hidden until the repair tab is selected.
  palProgress->hide();

  // Footer.
  palLeftFooter = new TWexaPanel(this);
  palLeftFooter->setObjectName(QStringLiteral("palLeftFooter"));
  btnHelp = new QPushButton(QStringLiteral("&Help"), palLeftFooter);
  btnHelp->setObjectName(QStringLiteral("btnHelp"));
  connect(btnHelp, &QPushButton::clicked, this, &TWexaMainForm::btnHelpClick);
  auto* footer = new QHBoxLayout(palLeftFooter);
  footer->setContentsMargins(14, 4, 14, 8);
  footer->addWidget(btnHelp);
  footer->addStretch();

  // The frame: menu bar, header, the page of the active tab, footer. The
  // derived window places the progress panel on its page.
  FFrameLayout = new QVBoxLayout(this);
  FFrameLayout->setContentsMargins(0, 0, 0, 0);
  FFrameLayout->setSpacing(0);
  // setMenuBar puts the menu bar above all the layout's items without being one of them.
  FFrameLayout->setMenuBar(mnuMain);
  FFrameLayout->addWidget(palHeader);
  for (TWexaPanel* page : {palRepairTab, palBatchRepairTab, palOptionsTab, palAboutTab})
    FFrameLayout->addWidget(page, 1);
  FFrameLayout->addWidget(palLeftFooter);

  actHelpContents = new QAction(QStringLiteral("Help &Contents"), this);
  actHelpContents->setObjectName(QStringLiteral("actHelpContents"));
  // F1 works while any part of this window is active; the action has to be added to the window for
  // its shortcut to fire.
  actHelpContents->setShortcut(QKeySequence(Qt::Key_F1));
  actHelpContents->setShortcutContext(Qt::WindowShortcut);
  addAction(actHelpContents);
  connect(actHelpContents, &QAction::triggered, this, &TWexaMainForm::FormHelp);
}

TWexaMainForm::~TWexaMainForm() = default;

// Dialogs take their frame style from the dialog skin, while the main window and its controls use
// the main skin.
const TWexaSkin& TWexaMainForm::FormSkin() const { return DialogSkin(); }
const TWexaSkin& TWexaMainForm::ControlSkin() const { return MainSkin(); }

void TWexaMainForm::FormCreate() {
  // 1. Application title; 2. help file (beside the program or installed).
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kProductName));
  // The window title follows the display name just set.
  setWindowTitle(QGuiApplication::applicationDisplayName());
  // Derived from the running executable's path; it may name a file that does not exist, which
  // FormHelp handles by showing the program's own help.
  FHelpFile = FindHelpFile(QCoreApplication::applicationFilePath());
  // 3. The hidden message window.
  FHFormWnd = new TWexaMessageWindow(this);
  // 4. Size, centred on the desktop (InitializeForm may resize).
  resize(815, 475);
  // 5. Tab captions and hints (8.).
  btnRepairTab->setText(QStringLiteral("&Backup && Restore"));
  btnBatchRepairTab->setText(QStringLiteral("&Batch Recovery"));
  btnOptionsTab->setText(QStringLiteral("&Options"));
  btnAboutTab->setText(QStringLiteral("&About"));
  btnRepairTab->setToolTip(QStringLiteral("Backup/Restore files and folders"));
  btnAboutTab->setToolTip(QStringLiteral("Detailed information about the product"));
  // 6. Progress texts.
  labProgress->setText(ProgressText(0));
  // A span of zero days gives "0 day(s) 0 hour(s) 0 minute(s) ".
  labConsumedTime->setText(FormatElapsedTime(QString::fromLatin1(kElapsedTimeFormat), 0));
  // 7. About page.
  labTitle->setText(QGuiApplication::applicationDisplayName());
  labVersion->setText(QStringLiteral(TARNWELL_FILE_VERSION));
  // The banner is drawn 460 pixels wide at the header height.
  imgBanner->setPixmap(DrawBanner(QGuiApplication::applicationDisplayName(), QString::fromLatin1(kTagLine), 460, kHeaderHeight));
  // 9.
  FActiveMainTabIndex = 1;
  FActiveSubTabIndex = 1;
  // 10.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // A 905×540 rectangle is centred on the primary screen's free area and only its top-left
    // corner is used; the window keeps the size set above.
    QRect frame(QPoint(), QSize(905, 540));
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // Last, so the derived window finds all texts, the help path and the message window in place,
  // and may still resize.
  InitializeForm();
}

void TWexaMainForm::FormDestroy() {
  // The message window goes before FinalizeForm runs, and GetHFormWnd returns null from here on.
  delete FHFormWnd;
  FHFormWnd = nullptr;
  FinalizeForm();
}

void TWexaMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show selects a tab; later shows keep whatever tab the user chose.
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}

void TWexaMainForm::FormShow() {
  // The first show puts focus on the repair tab and selects its page.
  btnRepairTab->setFocus();
  MainTabChange(btnRepairTab);
}

// Hides every page, the progress panel and the footer, then shows what the tag's tab needs: tag 1
// shows the repair page with the progress panel above it and the footer with Help, tags 2 to 4
// show only their page. Any other tag leaves everything hidden but is still stored and reported.
void TWexaMainForm::MainTabChange(QPushButton* sender) {
  FActiveMainTabIndex = sender->property("tag").toInt();
  for (TWexaPanel* page : {palRepairTab, palBatchRepairTab, palOptionsTab, palAboutTab}) page->hide();
  palProgress->hide();
  btnHelp->hide();
  palLeftFooter->hide();
  switch (FActiveMainTabIndex) {
    case 1:
      // Checking from code keeps the tab buttons in step when the change does not come from a
      // click.
      btnRepairTab->setChecked(true);
      palRepairTab->show();
      // Lowering the page and raising the progress panel keeps the panel drawn on top where the
      // derived window places it on that page.
      palRepairTab->lower();
      palProgress->show();
      palProgress->raise();
      palLeftFooter->show();
      btnHelp->show();
      break;
    case 2:
      btnBatchRepairTab->setChecked(true);
      palBatchRepairTab->show();
      break;
    case 3:
      btnOptionsTab->setChecked(true);
      palOptionsTab->show();
      break;
    case 4:
      btnAboutTab->setChecked(true);
      palAboutTab->show();
      break;
    default:
      break;
  }
  // The derived window hears of every tab change, including the first one from FormShow.
  MainTabChanged(FActiveMainTabIndex);
}

// The base does nothing with the tab change.
void TWexaMainForm::MainTabChanged(int) {}

void TWexaMainForm::FormHelp() {
  // The desktop opens the help file with whatever it associates with HTML;
  // when it cannot (no such program, no file), the program shows its own.
  if (QFileInfo(FHelpFile).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(FHelpFile))) return;
  ShowOwnHelp();
}

void TWexaMainForm::ShowOwnHelp() {
  // The help window is created once, as a child of the main window, and reused; later calls only
  // bring it to the front.
  if (!FOwnHelp) FOwnHelp = new TWexaHelpForm(this, FHelpFile);
  FOwnHelp->show();
  FOwnHelp->raise();
  FOwnHelp->activateWindow();
}

// The Help button triggers the same action as F1, so both paths end in FormHelp.
void TWexaMainForm::btnHelpClick() { actHelpContents->trigger(); }

qintptr TWexaMainForm::FormWndProc(unsigned message, quintptr wParam, quintptr) {
  bool handled = false;
  ProcessFormMessage(message, wParam, handled);
  // Messages nobody handles get the default answer, 0, like handled ones.
  return 0;
}

void TWexaMainForm::ProcessFormMessage(unsigned message, quintptr wParam, bool& handled) {
  handled = true;
  // Every message other than progress is passed on with handled already true; HandleFormMessage
  // may clear it.
  if (message != kFormMsgProgress) {
    HandleFormMessage(message, wParam, handled);
    return;
  }
  // wParam must hold the address of a single byte with the percent; Send does not return before
  // this runs, so the sender's byte is still alive here.
  const unsigned percent = *reinterpret_cast<const quint8*>(wParam);
  // Only a changed value updates the gauge and its text; values above 100 are held at 100, e.g.
  // 150 sets the gauge to 100 and shows "100% completed".
  if (int(percent) != Gauge->value()) {
    Gauge->setValue(int(std::min(percent, 100u)));
    labProgress->setText(ProgressText(unsigned(Gauge->value())));
  }
  // Every progress message also lets the window handle what is pending
  // (repaints, timer ticks, a click on the stop button).
  QCoreApplication::processEvents();
}
