// The framework main window: header with banner and tab buttons, the page
// area, the progress panel, the footer with "&Help", the About page, help
// dispatch and the hidden message window through which worker threads reach
// the main thread.
#pragma once

#include <QObject>
#include <QWidget>

#include "WexaMessageBox.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QVBoxLayout;
class QProgressBar;
class QPushButton;
class TWexaMainForm;
class TWexaPanel;
class TWexaSetting;
struct TWexaSkin;

// Framework message numbers handled by the main window itself.
inline constexpr unsigned kFormMsgProgress = 1524;

// The hidden message window. Send() delivers a message to the main window's
// FormWndProc on the main thread and returns its result; from any other
// thread the caller blocks until the main thread has handled it.
class TWexaMessageWindow : public QObject {
  Q_OBJECT
 public:
  explicit TWexaMessageWindow(TWexaMainForm* owner);
  qintptr Send(unsigned message, quintptr wParam, quintptr lParam);

 private:
  TWexaMainForm* FOwner;
};

class TWexaMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TWexaMainForm(QWidget* parent = nullptr);
  ~TWexaMainForm() override;

  TWexaMessageWindow* GetHFormWnd() const { return FHFormWnd; }
  int GetActiveMainTabIndex() const { return FActiveMainTabIndex; }
  int GetActiveSubTabIndex() const { return FActiveSubTabIndex; }
  // The help file: beside the program, with its name and "-help.html".
  const QString& HelpFile() const { return FHelpFile; }
  void SetHelpFile(const QString& path) { FHelpFile = path; }
  bool OwnHelpShown() const { return FOwnHelp != nullptr && FOwnHelp->isVisible(); }

  // Window procedure of the hidden message window: handled messages answer 0.
  qintptr FormWndProc(unsigned message, quintptr wParam, quintptr lParam);

  // Menu bar: "&File" with "&Quit"; the program adds its own menus.
  QMenuBar* mnuMain;
  QMenu* mnuFile;
  QAction* actQuit;
  // Header.
  TWexaPanel* palHeader;
  QLabel* imgBanner;
  TWexaPanel* palRightHeader;
  QPushButton* btnRepairTab;
  QPushButton* btnBatchRepairTab;
  QPushButton* btnOptionsTab;
  QPushButton* btnAboutTab;
  // Pages.
  TWexaPanel* palRepairTab;
  TWexaPanel* palBatchRepairTab;
  TWexaPanel* palOptionsTab;
  TWexaPanel* palAboutTab;
  QLabel* imgIcon;
  QLabel* labTitle;
  QLabel* labVersionPrompt;
  QLabel* labVersion;
  // Progress panel.
  TWexaPanel* palProgress;
  QLabel* labProgress;
  QProgressBar* Gauge;
  QLabel* labConsumedTimePrompt;
  QLabel* labConsumedTime;
  QLabel* Label5;
  QLabel* labRemainingTime;
  QLabel* labStage;
  // Footer.
  TWexaPanel* palLeftFooter;
  QPushButton* btnHelp;
  QAction* actHelpContents;

 protected:
  // Creation: call once from the most derived constructor (it ends with
  // InitializeForm). Destruction: call from the most derived destructor.
  void FormCreate();
  void FormDestroy();

  // Sets the handled flag, handles the progress message and passes every
  // other message to HandleFormMessage.
  void ProcessFormMessage(unsigned message, quintptr wParam, bool& handled);
  virtual void HandleFormMessage(unsigned message, quintptr wParam, bool& handled) = 0;
  virtual void InitializeForm() = 0;
  virtual void FinalizeForm() = 0;
  virtual void MainTabChanged(int tag);
  virtual void ShowMessageBox(TMsgDlgType kind, const QString& text) = 0;

  void MainTabChange(QPushButton* sender);
  void FormHelp();
  void btnHelpClick();
  // The help window of the program itself, used when the desktop cannot open
  // the help file.
  virtual void ShowOwnHelp();

  void showEvent(QShowEvent* event) override;

  const TWexaSkin& FormSkin() const;     // dialog frames
  const TWexaSkin& ControlSkin() const;  // the main window and all controls

  TWexaMessageWindow* FHFormWnd = nullptr;
  int FActiveMainTabIndex = 0;
  int FActiveSubTabIndex = 0;
  TWexaSetting* FSetting = nullptr;
  QString FHelpFile;
  QVBoxLayout* FFrameLayout = nullptr;

 private:
  void FormShow();

  QWidget* FOwnHelp = nullptr;

  bool FShown = false;
};
