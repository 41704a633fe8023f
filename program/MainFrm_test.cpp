// The main window against a scripted engine: start-up, the profile
// commands, backup and restore with progress, stop and failure, and the
// worker thread's message relay.
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QTreeWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QComboBox>
#include <QThread>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QLocale>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <memory>

#include "BackupThread.h"
#include "MainFrm.h"
#include "Notifier.h"
#include "ProfileFrm.h"
#include "RestoreFrm.h"
#include "Setting.h"
#include "framework/WexaFormat.h"
#include "framework/WexaHelp.h"
#include "framework/WexaPanel.h"
#include "framework/WexaScreen.h"
#include "framework/WexaSkin.h"
#include "testing/AccessKeys.h"
#include "testing/FakeEngine.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

namespace {

// Shorthand for the one fake engine that every test scripts. init() resets it before each test, so
// profiles, failure sets and scripts from one test do not reach the next.
FakeEngine& E() { return FakeEngine::Instance(); }

// Collects each row's text in row order, so a whole list can be checked with one QCOMPARE. An
// empty list gives an empty QStringList.
QStringList Lines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

// Reads only top-level items, and only the given column; child items are ignored. Column 0 holds
// the profile name in the profile list and the time text in the time point list.
QStringList Lines(const QTreeWidget* list, int column = 0) {
  QStringList lines;
  for (int i = 0; i < list->topLevelItemCount(); ++i) lines << list->topLevelItem(i)->text(column);
  return lines;
}

// WCAG contrast ratio of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  // Relative luminance: the three linearised channels weighted 0.2126, 0.7152 and 0.0722. Green
  // counts most, so pure green is far lighter than pure blue.
  const auto luminance = [](const QColor& c) {
    // Linearises one sRGB channel in 0..1. Small values are divided by 12.92; larger ones go
    // through the 2.4 power curve, e.g. 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // Larger luminance over smaller, so the order of the arguments does not matter and the result is
  // at least 1. White on black gives 1.05 / 0.05 = 21; two equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Selects through a real mouse click at the item's centre, so the form's own selection handlers
// run as they would for a user. The item is scrolled into view first, because the rect of an item
// out of view lies outside the viewport. The row must exist.
void Select(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// The same for a tree: a click on the centre of a top-level item, after scrolling it into view.
void Select(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// A folder below the private home of the test run, created.
QString Folder(const QString& name) {
  // mkpath also creates missing parents and succeeds when the folder already exists, so asking
  // twice for the same name is harmless; its result is not checked.
  const QString path = TestHome() + QStringLiteral("/files/") + name;
  QDir().mkpath(path);
  return path;
}

// Builds a profile record for the fake engine. Value-initialisation zeroes every field not set
// below. The tests read method 0 as Full, 1 as Incremental and 2 as Differential. Each source goes
// into its own fixed slot, so the list may not be longer than the slots. Compression defaults to
// -1 and the free space margin is 1.
ProfileExchange Record(const QStringList& sources, const QString& destination, int method = 1, int level = -1) {
  ProfileExchange record{};
  record.method = method;
  record.sourceCount = int(sources.size());
  for (int i = 0; i < sources.size(); ++i) PutSlot(record.sources[i], sources[i]);
  PutSlot(record.destination, destination);
  record.compressionLevel = level;
  record.freeSpaceMargin = 1;
  return record;
}

// Sets a flag when it goes out of scope (lets a blocked fake engine go on
// even when a check inside a timer callback fails early).
struct Release {
  // A reference: the atomic it names must outlive the guard, which is why the tests that use it
  // keep their flags static.
  std::atomic<bool>& flag;
  // The destructor runs on every way out of the scope, including the early return of a failed
  // QVERIFY. A busy-waiting engine script therefore always gets its flag and ends.
  ~Release() { flag = true; }
};

// Records the URLs the desktop is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // In the order the desktop was asked, duplicates kept, so two requests for the same file show up
  // as two entries.
  QList<QUrl> urls;
 public slots:
  // QDesktopServices calls the handler by the method name "open", so this must stay a slot with
  // this name and signature.
  void open(const QUrl& url) { urls << url; }
};

// A framework window that records the messages it is sent.
class RecordingForm : public TWexaMainForm {
 public:
  // FormCreate here and FormDestroy in the destructor are paired over the window's lifetime.
  RecordingForm() { FormCreate(); }
  ~RecordingForm() override { FormDestroy(); }
  QList<unsigned> messages;

 protected:
  // Appends every message in the order it arrives and leaves the handled flag untouched, so the
  // worker callback test can check exactly which codes reach a window.
  void HandleFormMessage(unsigned message, quintptr, bool&) override { messages << message; }
  // Empty set-up and tear-down, and a message box that shows nothing, so the recording window
  // needs no other state and cannot block a test.
  void InitializeForm() override {}
  void FinalizeForm() override {}
  void ShowMessageBox(TMsgDlgType, const QString&) override {}
};

}  // namespace

// QtTest runs each private slot as a test, calling init() before it and cleanup() after it. The
// message box recorder, the scripted picker and the window are therefore rebuilt for every test.
class MainFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TRecordingMessageBox> boxes;
  // Holds queued answers for the file and folder pickers. The profile dialog takes them in order
  // as its add buttons are clicked.
  std::unique_ptr<TScriptedPicker> picker;
  // Owned here so that reset() destroys the window. Tests rely on that to reopen it and to check
  // what it saves when it goes away.
  std::unique_ptr<TMainForm> form;

  // Builds the window over the fake engine's function table and waits until it is exposed, so
  // clicks and geometry checks act on a mapped window. Tests that reopen reset the old form first,
  // so its settings are written before the new one reads them.
  void Open() {
    form = std::make_unique<TMainForm>(FakeEngine::Table());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

 private slots:
  void init() {
    // The engine is reset before the recorders are rebuilt, so a window opened in the test starts
    // from an empty engine and an empty box list.
    E().Reset();
    boxes = std::make_unique<TRecordingMessageBox>();
    picker = std::make_unique<TScriptedPicker>();
  }
  void cleanup() {
    // The window goes first, since it writes its settings as it is destroyed. The settings under
    // the test key are then cleared, so the next test starts from a first start, for example the
    // default window size. The recorders it used are released last.
    form.reset();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("program_gui_test")).clear();
    picker.reset();
    boxes.reset();
  }

  void startUpShowsTheWorkingPage() {
    E().AddProfile(QStringLiteral("Zeta"), Record({}, {}));
    E().AddProfile(QStringLiteral("Alpha"), Record({}, {}));
    Open();
    // Lines() reads column 0, the name, so this compares the names in list order.
    QCOMPARE(Lines(form->lbProfileList), QStringList({"Zeta", "Alpha"}));  // engine order, unsorted
    QCOMPARE(form->ProfileNames(), QStringList({"Zeta", "Alpha"}));
    // The window sets the application display name and reuses it as its title label.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Halvorn Backup"));
    QCOMPARE(form->labTitle->text(), QStringLiteral("Halvorn Backup"));
    QCOMPARE(form->labVersion->text(), QStringLiteral(TARNWELL_FILE_VERSION));
    // The version label must be a four-part dotted version.
    QCOMPARE(form->labVersion->text().split(QLatin1Char('.')).size(), 4);
    // The first start: 905x540 where the screen has room for it.
    QCOMPARE(form->size(), QSize(905, 540).boundedTo(form->screen()->availableGeometry().size() - kWindowFrame));
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QCOMPARE(form->btnRestore->text(), QStringLiteral("Start Res&tore"));
    QCOMPARE(SkinElement(form->btnBackup), QStringLiteral("startbutton"));
    QCOMPARE(SkinElement(form->btnRepairTab), QStringLiteral("maintabbutton"));
    QCOMPARE(form->btnRepairTab->text(), QStringLiteral("&Backup && Restore"));
    QCOMPARE(form->btnAboutTab->text(), QStringLiteral("&About"));
    // Only the working tab and the about tab are offered here. Index 1 is the backup and restore
    // page and index 4 is the about page.
    QVERIFY(form->btnRepairTab->isChecked());
    QVERIFY(!form->btnBatchRepairTab->isVisible());
    QVERIFY(!form->btnOptionsTab->isVisible());
    QCOMPARE(form->GetActiveMainTabIndex(), 1);
    // Before any run the panel reads zero, not "-"; the "-" appears only after a run has ended.
    QCOMPARE(form->labProgress->text(), QStringLiteral("0% completed"));
    QCOMPARE(form->labConsumedTime->text(), QStringLiteral("0 second(s)"));
    QCOMPARE(form->labRemainingTime->text(), QStringLiteral("0 second(s)"));
    // The run timer ticks once a second while a run goes on.
    QCOMPARE(form->BackupTimer->interval(), 1000);
    // The progress panel: under the list and the run buttons.
    const QRect list(form->lbProfileList->mapTo(form.get(), QPoint()), form->lbProfileList->size());
    QVERIFY(form->palProgress->mapTo(form.get(), QPoint()).y() > list.bottom());
    QVERIFY(form->palProgress->isVisible());
    QVERIFY(form->btnHelp->isVisible());
  }

  void aboutTabHidesTheProgressPanel() {
    Open();
    // The about page hides the profile list, the progress panel and the help button; going back to
    // the working tab brings them all back.
    QTest::mouseClick(form->btnAboutTab, Qt::LeftButton);
    QCOMPARE(form->GetActiveMainTabIndex(), 4);
    QVERIFY(form->palAboutTab->isVisible());
    QVERIFY(!form->palProgress->isVisible());
    QVERIFY(!form->btnHelp->isVisible());
    QVERIFY(!form->lbProfileList->isVisible());
    QTest::mouseClick(form->btnRepairTab, Qt::LeftButton);
    QVERIFY(form->palProgress->isVisible());
    QVERIFY(form->lbProfileList->isVisible());
    QVERIFY(!form->palAboutTab->isVisible());
  }

  void helpOpensTheHelpFileBesideTheProgram() {
    // A small help file in the test home. SetHelpFile points the window at it, since the default
    // path beside the program does not exist in a test run.
    const QString helpFile = TestHome() + QStringLiteral("/program_gui_test-help.html");
    QFile file(helpFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body><h1>Help of the test</h1></body></html>");
    file.close();
    UrlCatcher catcher;
    // Every "file" URL goes to the catcher instead of a real viewer, so nothing opens on the
    // desktop during the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    Open();
    // Beside the program, by default.
    QCOMPARE(form->HelpFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/program_gui_test-help.html"));
    form->SetHelpFile(helpFile);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F1);
    // F1 and the help button each open the file once, hence two equal URLs.
    QTest::mouseClick(form->btnHelp, Qt::LeftButton);
    // The handler is removed before the next F1. With nothing on the desktop taking the URL, the
    // window must fall back to its own help window.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(helpFile), QUrl::fromLocalFile(helpFile)}));
    QVERIFY(!form->OwnHelpShown());

    // Nothing on the desktop opens it: the program's own help window shows it.
    QTest::keyClick(form.get(), Qt::Key_F1);
    QVERIFY(form->OwnHelpShown());
    // The help window is created as a child of the main window, which is how findChild reaches it.
    auto* help = form->findChild<TWexaHelpForm*>();
    QVERIFY(help->txtHelp->toPlainText().contains(QStringLiteral("Help of the test")));
    help->close();

    // No help file beside the program: the copy built into it.
    QVERIFY(QFile::remove(helpFile));
    form.reset();
    Open();
    form->SetHelpFile(helpFile);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F1);
    QVERIFY(form->OwnHelpShown());
    QVERIFY(form->findChild<TWexaHelpForm*>()->txtHelp->toPlainText().contains(QStringLiteral("Tarnwell")));
  }

  void createProfileThroughTheDialog() {
    Open();
    const QString docs = Folder(QStringLiteral("Documents"));
    const QString notes = Folder(QStringLiteral("Notes")) + QStringLiteral("/notes.txt");
    // The temporary QFile creates an empty notes.txt and closes as the statement ends; the picker
    // only needs the path to exist.
    QFile(notes).open(QIODevice::WriteOnly);
    const QString backups = Folder(QStringLiteral("backups"));
    // Two folder answers: the path, then the same path upper-cased. The second must be refused as
    // a duplicate, whose warning names the upper-cased path.
    picker->folders << docs << docs.toUpper();
    picker->files << notes;
    picker->directories << backups;
    QStringList seenInDialog;
    // The script runs once the dialog is up modally. OK is pressed at each stage, so every refusal
    // is recorded in the order the dialog checks.
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      seenInDialog << dialog->windowTitle();
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);  // empty name
      QTest::keyClicks(dialog->txtName, QStringLiteral(" My Docs "));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);  // no sources
      QTest::mouseClick(dialog->btnAddDir, Qt::LeftButton);
      QTest::mouseClick(dialog->btnAddDir, Qt::LeftButton);  // same folder, other case
      QTest::mouseClick(dialog->btnAddFile, Qt::LeftButton);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);  // no destination
      QTest::mouseClick(dialog->btnMoreDir, Qt::LeftButton);
      // Method index 2 is stored as method 2 (Differential) and compression index 3 as level 9, as
      // the checks below show.
      dialog->cmbMethod->setCurrentIndex(2);
      dialog->cmbCompressionLevel->setCurrentIndex(3);
      dialog->txtExtraSpace->setValue(20);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QCOMPARE(seenInDialog, QStringList({"Create Backup Profile"}));
    // The name is stored as typed, spaces included, hence the double spaces in the success
    // message.
    QCOMPARE(boxes->Texts(), QStringList({"Backup name is empty!", "Backup source list is empty!",
                                          docs.toUpper() + " already exists in backup source list!",
                                          "Backup destination directory is empty!",
                                          "Save profile  My Docs  successfully!"}));
    QCOMPARE(boxes->shown[2].kind, TMsgDlgType::Warning);
    QCOMPARE(boxes->shown[4].kind, TMsgDlgType::Information);
    QCOMPARE(Lines(form->lbProfileList), QStringList({" My Docs "}));
    QCOMPARE(form->SelectedProfile(), QStringLiteral(" My Docs "));  // the new profile is selected
    // at() finds the profile only under the untrimmed name; the duplicate folder was not added, so
    // two sources remain.
    const ProfileExchange* saved = E().profiles.at(QStringLiteral(" My Docs ")).get();
    QCOMPARE(saved->method, 2);
    QCOMPARE(saved->compressionLevel, 9);
    QCOMPARE(saved->freeSpaceMargin, 20);
    QCOMPARE(saved->sourceCount, 2);
    QCOMPARE(TakeSlot(saved->sources[0]), docs);
    QCOMPARE(TakeSlot(saved->sources[1]), notes);
    QCOMPARE(TakeSlot(saved->destination), backups);
    // Its status at a glance.
    QTreeWidgetItem* row = form->lbProfileList->topLevelItem(0);
    QCOMPARE(row->text(TMainForm::colMethod), QStringLiteral("Differential"));
    QCOMPARE(row->text(TMainForm::colDestination), backups);
    // A new profile has no backup on record and no time points.
    QCOMPARE(row->text(TMainForm::colLastBackup), QStringLiteral("never"));
    QCOMPARE(row->text(TMainForm::colTimePoints), QStringLiteral("0"));
  }

  // A name that is taken is refused in the dialog; a save that fails brings
  // the dialog back with everything typed, and lists nothing.
  void createRefusesTakenNamesAndKeepsWhatWasTyped() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    // failSave makes the engine refuse to save a profile named "Bad"; "Docs" already exists.
    E().failSave.insert(QStringLiteral("Bad"));
    Open();
    const QString source = Folder(QStringLiteral("src")), destination = Folder(QStringLiteral("dst"));
    QStringList problems;
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      // The fields are filled directly, so no picker answers are needed.
      dialog->txtName->setText(QStringLiteral("Docs"));
      dialog->lbSrcList->addItem(source);
      dialog->txtDstDir->setText(destination);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      // A taken name is reported on the dialog's own label, not in a box, and the dialog stays
      // open; the only box expected is the save failure.
      problems << dialog->labNameProblem->text();
      QVERIFY(dialog->isVisible());
      dialog->txtName->setText(QStringLiteral("Bad"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      // The failed save shows the dialog again, as it was.
      OnModal<TProfileForm>([&](TProfileForm* again) {
        problems << again->txtName->text() << again->txtDstDir->text();
        QTest::mouseClick(again->btnClose, Qt::LeftButton);
      });
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QCOMPARE(problems, QStringList({"A profile named Docs already exists.", "Bad", destination}));
    QCOMPARE(Lines(form->lbProfileList), QStringList({"Docs"}));
    QCOMPARE(boxes->Texts(), QStringList({"Fail to save profile Bad!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
  }

  void cancelledCreateChangesNothing() {
    Open();
    OnModal<TProfileForm>([](TProfileForm* dialog) {
      // Typing and then closing must neither call the engine nor show a box.
      dialog->txtName->setText(QStringLiteral("Never"));
      QTest::mouseClick(dialog->btnClose, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QCOMPARE(form->lbProfileList->topLevelItemCount(), 0);
    QVERIFY(E().profiles.empty());
    QVERIFY(boxes->shown.isEmpty());
  }

  // A new name renames: the profile moves (with its history, in the engine)
  // and the old name is gone, in the engine and in the list.
  void modifyRenamesTheProfile() {
    const QString a = Folder(QStringLiteral("a")), b = Folder(QStringLiteral("b")), dst = Folder(QStringLiteral("dst"));
    // Method 0 and level 5. The dialog shows level 5 as "High", and the level is left alone, so it
    // must survive the rename.
    E().AddProfile(QStringLiteral("Old"), Record({a, b}, dst, 0, 5));
    E().AddProfile(QStringLiteral("Other"), Record({}, {}));
    Open();
    QVERIFY(!form->btnModifyProfile->isEnabled());  // nothing selected
    // A remembered failed run for "Old", used to check that the remembered last backup follows the
    // rename.
    form->Setting()->SetLastBackup(QStringLiteral("Old"), {QDateTime::currentDateTime(), QStringLiteral("failed"), -1, {}, 0});

    Select(form->lbProfileList, 0);
    QVERIFY(form->btnModifyProfile->isEnabled());
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Modify Backup Profile"));
      QCOMPARE(dialog->txtName->text(), QStringLiteral("Old"));
      QCOMPARE(dialog->cmbMethod->currentText(), QStringLiteral("Full"));
      QCOMPARE(dialog->cmbCompressionLevel->currentText(), QStringLiteral("High"));
      QCOMPARE(dialog->lbSrcList->count(), 2);
      QCOMPARE(dialog->txtDstDir->text(), dst);
      // A name taken by another profile keeps the dialog open.
      dialog->txtName->setText(QStringLiteral("Other"));  // taken
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      QVERIFY(dialog->isVisible());
      dialog->txtName->setText(QStringLiteral("New"));
      dialog->cmbMethod->setCurrentIndex(1);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Save profile New successfully!"}));
    QCOMPARE(Lines(form->lbProfileList), QStringList({"New", "Other"}));
    // The renamed profile keeps its place in the engine's order instead of moving to the end.
    QCOMPARE(E().order, QStringList({"New", "Other"}));
    QVERIFY(!E().profiles.count(QStringLiteral("Old")));
    QCOMPARE(E().profiles.at(QStringLiteral("New"))->method, 1);
    QCOMPARE(E().profiles.at(QStringLiteral("New"))->compressionLevel, 5);
    // What the program remembers of the last backup moved with it.
    QCOMPARE(form->Setting()->LastBackup(QStringLiteral("New")).outcome, QStringLiteral("failed"));
    QVERIFY(!form->Setting()->LastBackup(QStringLiteral("Old")).time.isValid());
    QCOMPARE(form->lbProfileList->topLevelItem(0)->text(TMainForm::colMethod), QStringLiteral("Incremental"));

    // A rename the engine refuses saves nothing and keeps the old name.
    boxes->shown.clear();
    // The engine now refuses to rename "New". The failure brings the dialog back, which the nested
    // script closes.
    E().failRename.insert(QStringLiteral("New"));
    Select(form->lbProfileList, 0);
    OnModal<TProfileForm>([](TProfileForm* dialog) {
      dialog->txtName->setText(QStringLiteral("Newer"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      OnModal<TProfileForm>([](TProfileForm* again) { QTest::mouseClick(again->btnClose, Qt::LeftButton); });
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Fail to rename profile New to Newer!"}));
    QCOMPARE(Lines(form->lbProfileList), QStringList({"New", "Other"}));
  }

  void modifyOfAnUnreadableProfile() {
    E().AddProfile(QStringLiteral("Broken"), Record({}, {}));
    // The profile is listed, but loading it fails. The list shows "unreadable", and Modify gives
    // an error box instead of a dialog.
    E().failLoad.insert(QStringLiteral("Broken"));
    Open();
    QCOMPARE(form->lbProfileList->topLevelItem(0)->text(TMainForm::colMethod), QStringLiteral("unreadable"));
    Select(form->lbProfileList, 0);
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Fail to load profile Broken!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
  }

  // Removing asks first, naming the profile and saying the set files stay.
  void removeAndRemoveAllAskFirst() {
    // All four share the destination named in the confirmation. failDelete makes the engine refuse
    // to delete "C".
    for (const char* name : {"A", "B", "C", "D"}) E().AddProfile(QString::fromLatin1(name), Record({}, QStringLiteral("/mnt/b")));
    E().failDelete.insert(QStringLiteral("C"));
    Open();
    QVERIFY(!form->btnRemoveProfile->isEnabled());  // nothing selected
    Select(form->lbProfileList, 1);
    // The first confirmation is answered Cancel, so nothing may be deleted.
    boxes->answers = {false};  // "Cancel"
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    QCOMPARE(Lines(form->lbProfileList), QStringList({"A", "B", "C", "D"}));
    QVERIFY(E().deleted.isEmpty());
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Confirmation);
    QCOMPARE(boxes->shown[0].text, QStringLiteral("Remove the profile \u201CB\u201D?"));
    QCOMPARE(boxes->shown[0].informative, QStringLiteral("Its backup set files stay in /mnt/b; only the profile is removed."));
    QCOMPARE(boxes->shown[0].yesText, QStringLiteral("&Remove"));
    boxes->shown.clear();

    // No answer is queued from here on. The expected texts show both confirmations going through:
    // "B" is deleted, "C" fails and stays.
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    // With "B" gone, row 1 is now "C".
    Select(form->lbProfileList, 1);  // now "C"
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Remove the profile \u201CB\u201D?", "Delete profile B successfully!",
                                          "Remove the profile \u201CC\u201D?", "Fail to delete profile C!"}));
    QCOMPARE(boxes->shown[3].kind, TMsgDlgType::Error);
    QCOMPARE(Lines(form->lbProfileList), QStringList({"A", "C", "D"}));
    boxes->shown.clear();

    boxes->answers = {false};
    QTest::mouseClick(form->btnRemoveAllProfile, Qt::LeftButton);
    QCOMPARE(Lines(form->lbProfileList), QStringList({"A", "C", "D"}));
    // The question counts the listed profiles, and the informative text starts with their names in
    // list order.
    QCOMPARE(boxes->shown[0].text, QStringLiteral("Remove all 3 profiles?"));
    QVERIFY(boxes->shown[0].informative.startsWith(QStringLiteral("A, C, D\n")));
    QVERIFY(boxes->shown[0].informative.contains(QStringLiteral("backup set files stay")));
    boxes->shown.clear();

    QTest::mouseClick(form->btnRemoveAllProfile, Qt::LeftButton);
    // deleted still holds "B" from before. Remove all then works from the bottom: "D", then "C"
    // (refused, left out), then "A".
    QCOMPARE(E().deleted, QStringList({"B", "D", "A"}));  // last line first
    QCOMPARE(Lines(form->lbProfileList), QStringList({"C"}));
    // mid(1) skips the confirmation. Two profiles were deleted and one of the three could not be.
    QCOMPARE(boxes->Texts().mid(1), QStringList({"Delete 2 profiles successfully!",
                                                 "1 of 3 profiles could not be deleted; they stay in the list."}));
  }

  // Every command is enabled exactly when it can run.
  void commandsAreEnabledOnlyWhenTheyCanRun() {
    Open();
    // With no profiles only Create can run.
    QVERIFY(form->btnCreateProfile->isEnabled());
    for (QPushButton* button : {form->btnModifyProfile, form->btnRemoveProfile, form->btnRemoveAllProfile,
                                form->btnBackup, form->btnRestore})
      QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    form.reset();

    E().AddProfile(QStringLiteral("Empty"), Record({}, {}));
    E().AddProfile(QStringLiteral("Kept"), Record({}, {}));
    Open();
    // Remove all needs profiles but no selection. Backup, as button and as menu action, needs a
    // selected profile; Restore also needs a time point.
    QVERIFY(form->btnRemoveAllProfile->isEnabled());
    QVERIFY(!form->btnBackup->isEnabled());
    QVERIFY(!form->actBackup->isEnabled());
    Select(form->lbProfileList, 0);
    QVERIFY(form->btnBackup->isEnabled());
    QVERIFY(form->actBackup->isEnabled());
    QVERIFY(!form->btnRestore->isEnabled());  // no time point yet
    QVERIFY(!form->actRestore->isEnabled());
  }

  void backupShowsProgressAndSucceeds() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    // The script runs on the worker thread and talks to the window only through the callback, as
    // the engine would.
    E().backup = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 0);
      SendProgress(callback, context, 10);
      SendText(callback, context, MSG_REMAINING_TIME, QStringLiteral("0 day(s) 0 hour(s) 2 minute(s)"));
      // 3 << 20 is 3,145,728 bytes done of 8 << 20, 8,388,608; the counts label must begin with "2
      // of 4 files, 3".
      PellumProgressCounts counts{2, 4, 3 << 20, 8 << 20};
      callback(MSG_PROGRESS_COUNTS, &counts, context);
      // AskStop lets the script end as a stopped engine would when the window asks it to stop.
      if (AskStop(callback, context)) return 0;
      SendProgress(callback, context, 150);  // more than 100 shows a full gauge
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    // A stale text, to check that starting a run resets the consumed time to "0 second(s)".
    form->labConsumedTime->setText(QStringLiteral("stale"));
    QString remainingSeen;
    // Captures the remaining time at the moment the gauge reaches 100. By then the window shows
    // its own estimate in seconds rather than the engine's day and hour text.
    connect(form->Gauge, &QProgressBar::valueChanged, form.get(), [&](int value) {
      if (value == 100) remainingSeen = form->labRemainingTime->text();
    });
    struct Seen { QString button, look, consumed; bool restore, create, timer; } seen{};
    // The snapshot is taken when the result box shows, so it records the state while the run still
    // counts as running.
    boxes->onShow = [&](const ShownBox&) {
      seen = {form->btnBackup->text(), SkinElement(form->btnBackup), form->labConsumedTime->text(),
              form->btnRestore->isEnabled(), form->btnCreateProfile->isEnabled(), form->BackupTimer->isActive()};
    };
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(E().backupName, QStringLiteral("Docs"));
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Information);
    QCOMPARE(remainingSeen, QStringLiteral("0 second(s)"));  // its own estimate, in seconds
    // After the run ends the remaining time shows "-".
    QCOMPARE(form->labRemainingTime->text(), QStringLiteral("-"));
    // The panel shows the outcome.
    QCOMPARE(form->Gauge->value(), 100);
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup completed"));
    QCOMPARE(form->labProgress->property("outcome").toString(), QStringLiteral("completed"));
    QVERIFY2(form->labCounts->text().startsWith(QStringLiteral("2 of 4 files, 3")), qPrintable(form->labCounts->text()));
    // While the final box is open the command is still running.
    QCOMPARE(seen.button, QStringLiteral("&Stop Backup"));
    QCOMPARE(seen.look, QStringLiteral("stopbutton"));
    QCOMPARE(seen.consumed, QStringLiteral("0 second(s)"));
    QVERIFY(!seen.restore);
    QVERIFY(!seen.create);
    QVERIFY(!seen.timer);
    // Back to idle.
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QCOMPARE(SkinElement(form->btnBackup), QStringLiteral("startbutton"));
    QVERIFY(form->btnCreateProfile->isEnabled());
    QVERIFY(!form->InBackup());
    // The list remembers the run.
    QVERIFY(form->lbProfileList->topLevelItem(0)->text(TMainForm::colLastBackup).contains(QStringLiteral("completed")));
  }

  void failingBackupShowsTheEngineTextFirst() {
    // Static, so the captureless engine script can reach it.
    static std::atomic<bool> callbackReturned;
    callbackReturned = false;
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 0);
      SendProgress(callback, context, 40);
      SendText(callback, context, MSG_ERROR_TEXT,
               QStringLiteral("Error R02:Fail to create destination file. /mnt/b/Docs_full_c1_s1.twa was not found."));
      // Set only after SendText has returned. A box shown while it is still false was shown while
      // the worker was blocked.
      callbackReturned = true;
      SendProgress(callback, context, 100);  // the engine ends every run at 100
      return 0;
    };
    // An earlier time point, so Restore is enabled afterwards and the cancelled restore below can
    // be checked.
    E().setPaths = QStringList({"/b/x.twa"});  // an earlier time point
    E().timeTexts = QStringList({"t"});
    Open();
    Select(form->lbProfileList, 0);
    QList<bool> workerWentOn;
    boxes->onShow = [&](const ShownBox&) { workerWentOn << callbackReturned.load(); };
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    // An error box: what failed, then the path and the cause, the engine's text as details.
    QCOMPARE(boxes->Texts(), QStringList({"Fail to create destination file.", "Backup fails!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
    // The path is taken out of the engine text, and "was not found" is given as the cause "It does
    // not exist."
    QCOMPARE(boxes->shown[0].informative,
             QStringLiteral("Path: /mnt/b/Docs_full_c1_s1.twa\nCause: It does not exist."));
    QCOMPARE(boxes->shown[0].details,
             QStringLiteral("Error R02:Fail to create destination file. /mnt/b/Docs_full_c1_s1.twa was not found."));
    QCOMPARE(boxes->shown[1].kind, TMsgDlgType::Error);
    // The worker waited until the engine's box was closed.
    QCOMPARE(workerWentOn, QList<bool>({false, true}));
    // The panel says it failed, where it stopped, not "100% completed".
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup failed"));
    // The final 100 from the engine is ignored once the run has failed, so the gauge stays where
    // it stopped.
    QCOMPARE(form->Gauge->value(), 40);
    QCOMPARE(form->Gauge->property("outcome").toString(), QStringLiteral("failed"));
    QVERIFY(form->lbProfileList->topLevelItem(0)->text(TMainForm::colLastBackup).contains(QStringLiteral("failed")));
    // A restore dialog that is cancelled leaves the outcome in view.
    OnModal<TRestoreForm>([](TRestoreForm* dialog) { QTest::mouseClick(dialog->btnClose, Qt::LeftButton); });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup failed"));
    QCOMPARE(form->Gauge->value(), 40);
    QCOMPARE(form->labRemainingTime->text(), QStringLiteral("-"));
  }

  // An engine text that names no path (the size pass failing on a source
  // that is gone) gets the profile's missing sources.
  void aFailureWithoutAPathNamesTheMissingSources() {
    // The test home exists and "gone" is never created, so only "gone" should be named as missing.
    const QString gone = TestHome() + QStringLiteral("/gone");
    E().AddProfile(QStringLiteral("Docs"), Record({TestHome(), gone}, QStringLiteral("/b")));
    E().backup = [](EngineCallback callback, void* context) {
      // An "R37" text carries no path, so the box falls back to the profile's sources that do not
      // exist.
      SendText(callback, context, MSG_ERROR_TEXT, QStringLiteral("Error R37:Fail to get file or directory size"));
      return 0;
    };
    Open();
    Select(form->lbProfileList, 0);
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Fail to get file or directory size", "Backup fails!"}));
    QCOMPARE(boxes->shown[0].informative, QStringLiteral("Missing source: %1").arg(gone));
  }

  void warningsOfARunMakeOneBoxAfterTheResult() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 10);
      // Seven warnings during the run; none is shown until the result box has appeared.
      for (int i = 1; i <= 7; ++i)
        SendText(callback, context, MSG_WARNING_TEXT, QStringLiteral("Warning W05:changed. /d/f%1").arg(i));
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!",
                                          "The backup of \u201cDocs\u201d ended with 7 warning(s)."}));
    const ShownBox& box = boxes->shown[1];
    QCOMPARE(box.kind, TMsgDlgType::Warning);
    // Six lines: five warnings, then the line counting the other two.
    QCOMPARE(box.informative.split(QLatin1Char('\n')).size(), 6);
    QVERIFY(box.informative.endsWith(QStringLiteral("... and 2 more (see the details).")));
    // The details hold every warning in order, so the last line is the seventh.
    QCOMPARE(box.details.split(QLatin1Char('\n')).last(), QStringLiteral("Warning W05:changed. /d/f7"));
    // The next run starts without them.
    E().backup = [](EngineCallback, void*) { return 1; };
    boxes->shown.clear();
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
  }

  void secondClickStopsTheBackup() {
    // Static, so the captureless script can reach them. The loop asks up to 20,000 times with 1 ms
    // sleeps, about 20 s at most, and returns 0 as soon as a stop is seen.
    static std::atomic<int> queries;
    static std::atomic<bool> stopSeen;
    queries = 0;
    stopSeen = false;
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 0);
      for (int i = 0; i < 20000; ++i) {
        ++queries;
        if (AskStop(callback, context)) {
          stopSeen = true;
          return 0;
        }
        QThread::msleep(1);
      }
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    // Stop once the engine has asked at least twice, however slow the machine.
    QTimer::singleShot(0, form.get(), [this] {
      QTRY_VERIFY(queries > 1);
      QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QVERIFY(stopSeen);
    QVERIFY(queries > 1);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the backup process!"}));
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QVERIFY(!form->IsStoppingBackup());
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup stopped"));
    // The gauge stays at 0, the last progress sent before the stop.
    QCOMPARE(form->Gauge->value(), 0);
  }

  void stopRequestIsLatchedEvenWhenTheEngineSucceeds() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 50);
      // The engine never asks, yet the stop clicked at 50% must still be reported as a user abort.
      return 1;  // finishes without asking whether to stop
    };
    Open();
    Select(form->lbProfileList, 0);
    // The click comes from the gauge's own change signal, so the stop lands while the engine is
    // still running.
    connect(form->Gauge, &QProgressBar::valueChanged, form.get(), [this](int value) {
      if (value == 50) QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the backup process!"}));
  }

  void windowStaysResponsiveWhileTheWorkerRuns() {
    // Static, so the captureless script can reach them. The script sends no messages until release
    // is set.
    static std::atomic<bool> started, release;
    started = false;
    release = false;
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback, void*) {
      started = true;
      while (!release) QThread::msleep(2);  // long work, no messages
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    bool checked = false;
    QTimer::singleShot(0, form.get(), [&] {
      // Declared first, so release is set whichever check ends the callback; otherwise the worker
      // would spin for ever.
      Release guard{release};
      QTRY_VERIFY(started.load());
      QVERIFY(form->InBackup());
      QVERIFY(!form->btnRestore->isEnabled());
      QVERIFY(!form->btnRemoveProfile->isEnabled());
      // The profile list stays enabled during a run, while Restore and Remove do not.
      QVERIFY(form->lbProfileList->isEnabled());
      // The worker is busy, and the window still takes clicks.
      QTest::mouseClick(form->btnAboutTab, Qt::LeftButton);
      QCOMPARE(form->GetActiveMainTabIndex(), 4);
      QVERIFY(!form->palProgress->isVisible());
      QTest::mouseClick(form->btnRepairTab, Qt::LeftButton);
      QVERIFY(form->palProgress->isVisible());
      QCOMPARE(form->btnBackup->text(), QStringLiteral("&Stop Backup"));
      // Closing the window asks; "Keep Running" keeps it running, and open.
      boxes->answers = {false};
      form->close();
      QVERIFY(form->isVisible());
      QVERIFY(form->InBackup());
      QVERIFY(!form->IsStoppingBackup());
      // Reached only if every check above passed, since a failed check returns from the callback
      // early.
      checked = true;
    });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QVERIFY(checked);
    // Two boxes: the close question asked during the run, then the normal result.
    QCOMPARE(boxes->Texts(), QStringList({"A backup of \u201CDocs\u201D is running.", "Backup completes successfully!"}));
    QCOMPARE(boxes->shown[0].yesText, QStringLiteral("&Stop and Quit"));
    QCOMPARE(boxes->shown[0].noText, QStringLiteral("&Keep Running"));
    // A short wait gives a deferred close time to show up before visibility is checked.
    QTest::qWait(50);
    QVERIFY(form->isVisible());  // the window does not vanish when the run ends
  }

  // "Stop and Quit": the run is stopped, and the window closes when it has ended.
  void closingDuringARunCanStopAndQuit() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    // RunUntilStopped is the shared script that runs until a stop is asked. After 50 ms the close
    // request arrives during the run.
    E().backup = RunUntilStopped;
    Open();
    Select(form->lbProfileList, 0);
    QTimer::singleShot(50, form.get(), [this] { form->close(); });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    // No answer is queued, so the question goes through as "Stop and Quit". The stopped run shows
    // no result box.
    QCOMPARE(boxes->Texts(), QStringList({"A backup of \u201CDocs\u201D is running."}));  // no result box
    // The window hides only once the worker has ended, so the check waits for it.
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup stopped"));
  }

  void restoreAChosenTimePoint() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    // The sets and their time texts come in engine order, oldest first. Neither file exists, so
    // each size reads "missing".
    E().setPaths = QStringList({"/b/Docs_full_c1_s1.twa", "/b/Docs_inc_c1_s2.twa"});
    E().timeTexts = QStringList({"2024-05-01 10:00:00", "2024-05-02 10:00:00"});
    E().restore = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 100);
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    // The time points of the selected profile, newest first.
    QCOMPARE(Lines(form->lvTimePoints), QStringList({"2024-05-02 10:00:00", "2024-05-01 10:00:00"}));
    QCOMPARE(Lines(form->lvTimePoints, TMainForm::colKind), QStringList({"Incremental", "Full"}));
    QCOMPARE(Lines(form->lvTimePoints, TMainForm::colSize), QStringList({"missing", "missing"}));
    QStringList offered;
    int preselected = -1;
    OnModal<TRestoreForm>([&](TRestoreForm* dialog) {
      for (int i = 0; i < dialog->lbTimeList->count(); ++i) offered << dialog->lbTimeList->item(i)->text();
      // The dialog's list keeps engine order (offered equals timeTexts), so index 1 is the newest,
      // preselected.
      preselected = dialog->TimePointIndex();
      // A trailing slash, which the engine receives stripped.
      dialog->txtDstDir->setText(QStringLiteral("/restore/here/"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(offered, E().timeTexts);
    QCOMPARE(preselected, 1);  // the newest
    QCOMPARE(E().restoreName, QStringLiteral("Docs"));
    QCOMPARE(E().restoreSet, QStringLiteral("/b/Docs_inc_c1_s2.twa"));
    QCOMPARE(E().restoreDestination, QStringLiteral("/restore/here"));
    QCOMPARE(boxes->Texts(), QStringList({"Restore completes successfully!"}));
    QCOMPARE(form->btnRestore->text(), QStringLiteral("Start Res&tore"));
    QCOMPARE(form->labProgress->text(), QStringLiteral("Restore completed"));
    QVERIFY(form->btnBackup->isEnabled());

    // To the original places: the engine gets an empty destination. The time
    // point chosen in the main window is the one preselected.
    boxes->shown.clear();
    // Row 1 of the newest-first view is the oldest set, index 0 in the dialog, which must come
    // preselected.
    Select(form->lvTimePoints, 1);
    OnModal<TRestoreForm>([&](TRestoreForm* dialog) {
      preselected = dialog->TimePointIndex();
      // Restoring to the original places passes an empty destination to the engine.
      Tick(dialog->chkRestoreToOriginalDir);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(preselected, 0);
    QCOMPARE(E().restoreSet, QStringLiteral("/b/Docs_full_c1_s1.twa"));
    QCOMPARE(E().restoreDestination, QString());
  }

  void restoreRefusals() {
    E().AddProfile(QStringLiteral("Empty"), Record({}, {}));
    Open();
    Select(form->lbProfileList, 0);
    // A profile without time points cannot be restored.
    QVERIFY(!form->btnRestore->isEnabled());  // no time point
    form.reset();

    // A cancelled dialog runs nothing.
    E().setPaths = QStringList({"/b/x.twa"});
    E().timeTexts = QStringList({"t"});
    Open();
    Select(form->lbProfileList, 0);
    OnModal<TRestoreForm>([](TRestoreForm* dialog) { QTest::mouseClick(dialog->btnClose, Qt::LeftButton); });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QVERIFY(E().restoreName.isEmpty());
    QVERIFY(boxes->shown.isEmpty());
  }

  void stopAndFailRestore() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().setPaths = QStringList({"/b/x.twa"});
    E().timeTexts = QStringList({"t"});
    E().restore = RunUntilStopped;
    Open();
    Select(form->lbProfileList, 0);
    // The dialog offers the single time point; selecting it and restoring to the original places
    // is enough to start a run.
    auto chooseFirst = [](TRestoreForm* dialog) {
      Select(dialog->lbTimeList, 0);
      Tick(dialog->chkRestoreToOriginalDir);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    };
    // Registered before each click that opens the dialog, since each run opens a new one.
    OnModal<TRestoreForm>(chooseFirst);
    QString runningText, runningLook;
    bool backupEnabled = true;
    // 80 ms into the run: records the running look of the buttons, then clicks Restore again to
    // stop.
    QTimer::singleShot(80, form.get(), [&] {
      runningText = form->btnRestore->text();
      runningLook = SkinElement(form->btnRestore);
      backupEnabled = form->btnBackup->isEnabled();
      QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the Restore process!"}));
    QCOMPARE(runningText, QStringLiteral("Stop Res&tore"));
    QCOMPARE(runningLook, QStringLiteral("stopbutton"));
    // Backup is disabled while a restore runs.
    QVERIFY(!backupEnabled);
    QCOMPARE(form->btnRestore->text(), QStringLiteral("Start Res&tore"));
    QCOMPARE(SkinElement(form->btnRestore), QStringLiteral("startbutton"));
    QVERIFY(!form->InRestore());

    boxes->shown.clear();
    E().restore = [](EngineCallback callback, void* context) {
      // A text without an "Error Rxx:" prefix is shown as it stands, before the result box.
      SendText(callback, context, MSG_ERROR_TEXT, QStringLiteral("Cannot find the backup file!"));
      return 0;
    };
    OnModal<TRestoreForm>(chooseFirst);
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Cannot find the backup file!", "Restore fails!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
    QCOMPARE(form->labProgress->text(), QStringLiteral("Restore failed"));
  }

  // The time points show their kind, size and seal; the list the method,
  // the destination, the last backup and the number of time points.
  void statusAtAGlance() {
    const QString folder = Folder(QStringLiteral("sets"));
    const QString full = folder + QStringLiteral("/Docs_full_c1_s1.twa"), diff = folder + QStringLiteral("/Docs_diff_c1_s2.twa");
    // 3000 and 1536 bytes; only the full set gets a ".sha256" seal file beside it.
    for (const auto& [path, bytes] : {std::pair{full, 3000}, std::pair{diff, 1536}}) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(bytes, 'x'));
    }
    QFile seal(full + QStringLiteral(".sha256"));
    QVERIFY(seal.open(QIODevice::WriteOnly));
    seal.close();
    E().AddProfile(QStringLiteral("Docs"), Record({}, folder, 2));
    E().setPaths = QStringList({full, diff});
    E().timeTexts = QStringList({"2024-05-01 10:00:00", "2024-05-02 10:00:00"});
    // The C locale makes sizes use "." as decimal point: 1536 / 1024 = 1.5 kB and 3000 / 1024 =
    // 2.93, shown as 2.9 kB.
    QLocale::setDefault(QLocale::c());
    Open();
    QTreeWidgetItem* row = form->lbProfileList->topLevelItem(0);
    QCOMPARE(row->text(TMainForm::colMethod), QStringLiteral("Differential"));
    QCOMPARE(row->text(TMainForm::colDestination), folder);
    QCOMPARE(row->text(TMainForm::colTimePoints), QStringLiteral("2"));
    // Nothing remembered: the newest set is the last backup that completed.
    QVERIFY2(row->text(TMainForm::colLastBackup).endsWith(QStringLiteral(", completed, 1.5 kB")),
             qPrintable(row->text(TMainForm::colLastBackup)));
    Select(form->lbProfileList, 0);
    QCOMPARE(Lines(form->lvTimePoints, TMainForm::colKind), QStringList({"Differential", "Full"}));
    QCOMPARE(Lines(form->lvTimePoints, TMainForm::colSize), QStringList({"1.5 kB", "2.9 kB"}));
    QCOMPARE(Lines(form->lvTimePoints, TMainForm::colSealed), QStringList({"no", "yes"}));
    QVERIFY(form->btnRestore->isEnabled());
    // The files are removed so they do not stay in the shared test home for later tests.
    for (const QString& path : {full, diff, seal.fileName()}) QFile::remove(path);
  }

  // The window opens where and as large as it was left, as far as its
  // screen has room: one left on a larger screen (or at a smaller scale)
  // comes back inside this one, frame and all.
  void geometryIsRemembered() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The room a window may take: the available area minus the frame.
    const QSize room = screen.size() - kWindowFrame;
    Open();
    form->resize(room.width() - 20, room.height() - 60);
    form->move(10, 20);
    // Resizes are applied by the window system in their own time, hence the retrying comparison.
    QTRY_COMPARE(form->size(), QSize(room.width() - 20, room.height() - 60));
    const QRect left = form->geometry();
    form->close();
    form.reset();
    Open();
    QCOMPARE(form->size(), left.size());
    // A window left inside the room comes back at the same size and place.
    QCOMPARE(form->geometry().topLeft(), left.topLeft());

    form->resize(room.width() + 300, room.height() + 200);
    // Larger than the room and partly off the bottom right. On reopening it must shrink to the
    // room and sit wholly on the screen, frame included.
    form->move(screen.right() - 200, screen.bottom() - 150);
    QTRY_COMPARE(form->width(), room.width() + 300);
    form->close();
    form.reset();
    Open();
    QCOMPARE(form->size(), room);
    QVERIFY(screen.contains(QRect(form->pos(), form->size() + kWindowFrame)));
  }

  // The window resizes, and its smallest size fits a 1024x600 screen at
  // scale 1.0 and a 1280x800 screen at scale 1.5 (853x533 logical), with
  // room for the window frame and a panel.
  void theWindowFitsSmallScreens() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    Open();
    // Different minimum and maximum sizes mean the window can be resized.
    QVERIFY(form->minimumSize() != form->maximumSize());
    // The smallest size the window can take is the larger of its minimum size and its size hint.
    const QSize smallest = form->minimumSize().expandedTo(form->minimumSizeHint());
    // 830x480 leaves margin inside the 853x533 logical area for the frame and a panel.
    QVERIFY2(smallest.width() <= 830 && smallest.height() <= 480,
             qPrintable(QStringLiteral("%1x%2").arg(smallest.width()).arg(smallest.height())));
    form->resize(smallest);
    QTRY_COMPARE(form->size(), smallest);
    // Everything of the working page is still on it.
    for (QWidget* widget : std::initializer_list<QWidget*>{form->btnHelp, form->btnBackup, form->btnRestore,
                                                           form->btnRemoveAllProfile, form->palProgress}) {
      // Each widget is mapped into window coordinates and must lie wholly inside the window.
      const QRect inWindow(widget->mapTo(form.get(), QPoint()), widget->size());
      QVERIFY2(form->rect().contains(inWindow), qPrintable(widget->objectName()));
    }
  }

  // The outcome texts of the progress panel read on the panel, under a
  // light and under a dark palette: contrast 4.5:1 or more (WCAG AA).
  void outcomeTextsReadInLightAndDark() {
    const QPalette light = QApplication::palette();
    // The checks assume the application starts with a light palette.
    QVERIFY(!IsDarkPalette(light));
    QVERIFY(IsDarkPalette(DarkPalette()));
    for (const bool dark : {false, true}) {
      QApplication::setPalette(dark ? DarkPalette() : light);
      Open();
      form->setStyleSheet(SkinStyleSheet(QStringLiteral("main"), dark));
      for (const char* outcome : {"completed", "failed", "stopped"}) {
        // The outcome is a dynamic property. Unpolishing and polishing makes the style sheet's
        // property selectors apply again, so the palette read next has the outcome's colour.
        form->labProgress->setProperty("outcome", QString::fromLatin1(outcome));
        form->labProgress->style()->unpolish(form->labProgress);
        form->labProgress->style()->polish(form->labProgress);
        const QColor text = form->labProgress->palette().color(QPalette::WindowText);
        // The panel's tint over the window, above its texts.
        const QPoint inPanel = form->palProgress->mapTo(form.get(), QPoint(form->palProgress->width() / 2, 3));
        // The window is rendered and the colour of that one pixel is read.
        const QColor panel = form->grab(QRect(inPanel, QSize(1, 1))).toImage().pixelColor(0, 0);
        const double contrast = Contrast(text, panel);
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 %2: %3 on %4, %5:1")
                                                 .arg(dark ? "dark" : "light", outcome, text.name(), panel.name())
                                                 .arg(contrast, 0, 'f', 2)));
      }
      // The window is rebuilt for each palette, so the second round starts from a new window.
      form.reset();
    }
    // The light palette is restored for the tests that follow.
    QApplication::setPalette(light);
  }

  void accessKeysAreUniqueInTheMainWindow() {
    Open();
    const TAccessKeys keys = AccessKeysOf(form.get());
    // Duplicates are listed in the failure message.
    QVERIFY2(keys.Duplicates().isEmpty(), qPrintable(keys.Duplicates().join(QStringLiteral("; "))));
    // Tabs, menus, the list label, four profile commands, two runs, help.
    QCOMPARE(keys.Count(), 12);
    QTest::mouseClick(form->btnAboutTab, Qt::LeftButton);
    // The about page's widgets must not clash with the keys still visible either.
    QVERIFY(AccessKeysOf(form.get()).Duplicates().isEmpty());
    // A help window with an empty text; its one access key must be unique within it.
    auto* help = new TWexaHelpForm(form.get(), QString());
    help->show();
    QVERIFY(AccessKeysOf(help).Duplicates().isEmpty());
    QCOMPARE(AccessKeysOf(help).Count(), 1);
  }

  // When the window is not the active one, the end of a run is notified; a
  // tray icon stands for the run while it goes on (where there is a tray).
  void theEndOfARunIsNotifiedWhenTheWindowIsNotActive() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    // A failing run gives the quickest run to end, while its outcome still has to be reported.
    E().backup = [](EngineCallback callback, void* context) {
      SendText(callback, context, MSG_ERROR_TEXT, QStringLiteral("Error R28:Fail to find backup source."));
      return 0;
    };
    Open();
    Select(form->lbProfileList, 0);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    // The window is active, so the result is shown only in boxes.
    QVERIFY(form->Notifier()->Sent.isEmpty());  // the user is looking

    // Another window takes the focus, so the main window is no longer active when the next run
    // ends.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(form->Notifier()->Sent.size(), 1);
    QCOMPARE(form->Notifier()->Sent[0].outcome, QStringLiteral("failed"));
    QCOMPARE(form->Notifier()->Sent[0].summary, QStringLiteral("Backup of \u201CDocs\u201D failed"));
    // Once the run has ended no tray icon is left standing for it.
    QVERIFY(!form->Notifier()->TrayShown());
  }

  void workerCallbackAnswersItsOwnQuestions() {
    RecordingForm window;
    TBackupThread thread(&window, QStringLiteral("p"), FakeEngine::Table());
    // The callback's context is a pointer to the worker pointer, so the address of self is passed.
    TWorkerThread* self = &thread;
    int32_t flag = 0;
    // Code 1575 gets 0 until the worker is terminated and -1 after. Code 1580 gets 0. Neither is
    // passed on to the window.
    QCOMPARE(TWorkerThread::WorkerCallback(1575, nullptr, &self), 0);
    thread.Terminate();
    QCOMPARE(TWorkerThread::WorkerCallback(1575, nullptr, &self), -1);
    QCOMPARE(TWorkerThread::WorkerCallback(1580, &flag, &self), 0);
    QVERIFY(window.messages.isEmpty());  // neither is forwarded
    // The restore stop query is passed on to the window.
    QCOMPARE(TWorkerThread::WorkerCallback(MSG_QUERY_STOP_RESTORE, &flag, &self), 0);
    QCOMPARE(window.messages, QList<unsigned>({unsigned(MSG_QUERY_STOP_RESTORE)}));
    // Without a window nothing is forwarded and nothing breaks.
    TBackupThread orphan(nullptr, QStringLiteral("p"), FakeEngine::Table());
    TWorkerThread* orphanSelf = &orphan;
    QCOMPARE(TWorkerThread::WorkerCallback(MSG_PROGRESS, &flag, &orphanSelf), 0);
  }

  void engineWarningIsShownOnTheMainThreadWhileTheWorkerWaits() {
    Open();
    QThread* shownOn = nullptr;
    std::atomic<bool> returned{false};
    // Runs when the box shows; returned must still be false, so the worker's call is blocked until
    // the box is closed.
    boxes->onShow = [&](const ShownBox&) {
      shownOn = QThread::currentThread();
      QVERIFY(!returned.load());
    };
    std::unique_ptr<QThread> worker(QThread::create([&] {
      // Called on the worker thread; the box itself must appear on the main thread.
      ShowEngineWarning(u"Warning W02:Backup path free space size may be not enough.", form.get());
      returned = true;
    }));
    worker->start();
    // The retrying check spins the main event loop, so the box sent from the worker can be shown
    // and answered.
    QTRY_VERIFY(returned.load());
    // The worker is joined before the checks and before the locals it captured go out of scope.
    worker->wait();
    QCOMPARE(shownOn, QCoreApplication::instance()->thread());
    QCOMPARE(boxes->Texts(), QStringList({"Warning W02:Backup path free space size may be not enough."}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Warning);
  }

  void bindingNamesTheMissingFunction() {
    PellumFunctions engine;
    QString problem;
    const PellumFunctions& fake = FakeEngine::Table();
    auto all = [&fake](int32_t ordinal) -> void* {
      // Entry 0 is null, so ordinals 1 to 7 index the table directly and every other ordinal
      // resolves to null.
      void* table[] = {nullptr, reinterpret_cast<void*>(fake.ListProfiles), reinterpret_cast<void*>(fake.LoadProfile),
                       reinterpret_cast<void*>(fake.SaveProfile), reinterpret_cast<void*>(fake.DeleteProfile),
                       reinterpret_cast<void*>(fake.RunBackup), reinterpret_cast<void*>(fake.ListTimePoints),
                       reinterpret_cast<void*>(fake.RunRestore)};
      return ordinal >= 1 && ordinal <= 7 ? table[ordinal] : nullptr;
    };
    // Only ordinal 5 is missing; the problem text must name RunBackup and its ordinal.
    auto withoutBackup = [&all](int32_t ordinal) { return ordinal == 5 ? nullptr : all(ordinal); };
    QVERIFY(!BindEngine(engine, withoutBackup, problem));
    QVERIFY2(problem.contains(QStringLiteral("RunBackup (ordinal 5)")), qPrintable(problem));
    // A failed bind leaves the table unbound rather than half filled.
    QVERIFY(engine.ListProfiles == nullptr);  // nothing half bound
    QVERIFY(BindEngine(engine, all, problem));
    QVERIFY(engine.RunRestore == fake.RunRestore);

    // Further functions: all or nothing by default; with LeaveNull what the
    // engine has is bound and the rest stays null.
    auto onlyRename = [&fake](int32_t ordinal) {
      return ordinal == PELLUM_RENAME_PROFILE ? reinterpret_cast<void*>(fake.RenameProfile) : nullptr;
    };
    std::string missing;
    // By default a missing function binds none of them, not even the one that was found.
    QVERIFY(!engine.BindFurther(onlyRename, missing));
    QVERIFY(engine.RenameProfile == nullptr);
    QCOMPARE(QString::fromStdString(missing), QStringLiteral("VerifySetFile (ordinal 8)"));
    QVERIFY(!engine.BindFurther(onlyRename, missing, PellumFunctions::Missing::LeaveNull));
    QVERIFY(engine.RenameProfile == fake.RenameProfile);
    QVERIFY(engine.VerifySetFile == nullptr && engine.TestOffsite == nullptr);
    // Binding further functions leaves the basic ones bound earlier unchanged.
    QVERIFY(engine.RunRestore == fake.RunRestore);
  }

  void settingsAreLoadedAtStartAndSavedAtExit() {
    // Used only for its key name, so the test opens the same store the window uses.
    TSetting probe(QStringLiteral("program_gui_test"));
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, probe.KeyName());
    store.clear();
    store.sync();
    Open();
    // First-start defaults: 13, 1 and an empty directory.
    QCOMPARE(form->Setting()->OpenFilterIndex, 13);
    QCOMPARE(form->Setting()->SaveFilterIndex, 1);
    QCOMPARE(form->Setting()->OpenDirectory, QString());
    form->Setting()->SaveFilterIndex = 4;
    // Destroying the window writes its settings; sync re-reads the store, which then holds them.
    form.reset();
    store.sync();
    QCOMPARE(store.value(QStringLiteral("Misc/OpenFilterIndex")).toInt(), 13);
    QCOMPARE(store.value(QStringLiteral("Misc/SaveFilterIndex")).toInt(), 4);
    QVERIFY(store.contains(QStringLiteral("Misc/OpenDirectory")));
    // A value changed outside the window must be what the next window loads.
    store.setValue(QStringLiteral("Misc/OpenFilterIndex"), 2);
    store.sync();
    Open();
    QCOMPARE(form->Setting()->OpenFilterIndex, 2);
    QCOMPARE(form->Setting()->SaveFilterIndex, 4);
  }
};

GUI_TEST(MainFormTest)
#include "MainFrm_test.moc"
