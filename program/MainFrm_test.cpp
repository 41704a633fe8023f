// The main window against a scripted engine: start-up, the profile
// commands, backup and restore with progress, stop and failure, and the
// worker thread's message relay.
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QComboBox>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

#include "BackupThread.h"
#include "MainFrm.h"
#include "ProfileFrm.h"
#include "RestoreFrm.h"
#include "Setting.h"
#include "framework/WexaFormat.h"
#include "framework/WexaPanel.h"
#include "framework/WexaSkin.h"
#include "testing/FakeEngine.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

namespace {

FakeEngine& E() { return FakeEngine::Instance(); }

QStringList Lines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

void Select(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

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
  std::atomic<bool>& flag;
  ~Release() { flag = true; }
};

// Records the URLs the desktop is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

// A framework window that records the messages it is sent.
class RecordingForm : public TWexaMainForm {
 public:
  RecordingForm() { FormCreate(); }
  ~RecordingForm() override { FormDestroy(); }
  QList<unsigned> messages;

 protected:
  void HandleFormMessage(unsigned message, quintptr, bool&) override { messages << message; }
  void InitializeForm() override {}
  void FinalizeForm() override {}
  void ShowMessageBox(TMsgDlgType, const QString&) override {}
};

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TRecordingMessageBox> boxes;
  std::unique_ptr<TScriptedPicker> picker;
  std::unique_ptr<TMainForm> form;

  void Open() {
    form = std::make_unique<TMainForm>(FakeEngine::Table());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

 private slots:
  void init() {
    E().Reset();
    boxes = std::make_unique<TRecordingMessageBox>();
    picker = std::make_unique<TScriptedPicker>();
  }
  void cleanup() {
    form.reset();
    picker.reset();
    boxes.reset();
  }

  void startUpShowsTheWorkingPage() {
    E().AddProfile(QStringLiteral("Zeta"), Record({}, {}));
    E().AddProfile(QStringLiteral("Alpha"), Record({}, {}));
    Open();
    QCOMPARE(Lines(form->lbProfileList), QStringList({"Zeta", "Alpha"}));  // engine order, unsorted
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Halvorn Backup"));
    QCOMPARE(form->labTitle->text(), QStringLiteral("Halvorn Backup"));
    QCOMPARE(form->labVersion->text(), QStringLiteral(TARNWELL_FILE_VERSION));
    QCOMPARE(form->labVersion->text().split(QLatin1Char('.')).size(), 4);
    QCOMPARE(form->size(), QSize(905, 540));
    QCOMPARE(form->btnCreateProfile->size(), QSize(110, 25));
    QCOMPARE(form->btnBackup->size(), QSize(125, 25));
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QCOMPARE(form->btnRestore->text(), QStringLiteral("&Start Restore"));
    QCOMPARE(SkinElement(form->btnBackup), QStringLiteral("startbutton"));
    QCOMPARE(SkinElement(form->btnRepairTab), QStringLiteral("maintabbutton"));
    QCOMPARE(form->btnRepairTab->text(), QStringLiteral("&Backup && Restore"));
    QCOMPARE(form->btnAboutTab->text(), QStringLiteral("&About"));
    QVERIFY(form->btnRepairTab->isChecked());
    QVERIFY(!form->btnBatchRepairTab->isVisible());
    QVERIFY(!form->btnOptionsTab->isVisible());
    QCOMPARE(form->GetActiveMainTabIndex(), 1);
    QCOMPARE(form->labProgress->text(), QStringLiteral("0% completed"));
    QCOMPARE(form->labConsumedTime->text(), QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) "));
    QCOMPARE(form->labRemainingTime->text(), QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) "));
    QCOMPARE(form->BackupTimer->interval(), 60000);
    // The progress panel: under the list, 95 pixels below it, as wide as it.
    const QRect list(form->lbProfileList->mapTo(form.get(), QPoint()), form->lbProfileList->size());
    QCOMPARE(form->palProgress->geometry(), QRect(list.left(), list.bottom() + 1 + 95, list.width(), 59));
    QVERIFY(form->palProgress->isVisible());
    QVERIFY(form->btnHelp->isVisible());
  }

  void aboutTabHidesTheProgressPanel() {
    Open();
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
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    Open();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F1);
    QTest::mouseClick(form->btnHelp, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QString expected = QCoreApplication::applicationDirPath() + QStringLiteral("/program_gui_test-help.html");
    QCOMPARE(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(expected), QUrl::fromLocalFile(expected)}));
  }

  void createProfileThroughTheDialog() {
    Open();
    picker->folders << QStringLiteral("/home/me/Documents") << QStringLiteral("/HOME/ME/documents");
    picker->files << QStringLiteral("/home/me/notes.txt");
    picker->directories << QStringLiteral("/backups");
    QStringList seenInDialog;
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
      dialog->cmbMethod->setCurrentIndex(2);
      dialog->cmbCompressionLevel->setCurrentIndex(3);
      dialog->txtExtraSpace->setValue(20);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QCOMPARE(seenInDialog, QStringList({"Create Backup Profile"}));
    QCOMPARE(boxes->Texts(), QStringList({"Backup name is empty!", "Backup source list is empty!",
                                          "/HOME/ME/documents already exists in backup source list!",
                                          "Backup destination directory is empty!",
                                          "Save profile  My Docs  successfully!"}));
    QCOMPARE(boxes->shown[2].kind, TMsgDlgType::Warning);
    QCOMPARE(boxes->shown[4].kind, TMsgDlgType::Information);
    QCOMPARE(Lines(form->lbProfileList), QStringList({" My Docs "}));
    const ProfileExchange* saved = E().profiles.at(QStringLiteral(" My Docs ")).get();
    QCOMPARE(saved->method, 2);
    QCOMPARE(saved->compressionLevel, 9);
    QCOMPARE(saved->freeSpaceMargin, 20);
    QCOMPARE(saved->sourceCount, 2);
    QCOMPARE(TakeSlot(saved->sources[0]), QStringLiteral("/home/me/Documents"));
    QCOMPARE(TakeSlot(saved->sources[1]), QStringLiteral("/home/me/notes.txt"));
    QCOMPARE(TakeSlot(saved->destination), QStringLiteral("/backups"));
  }

  void failedSaveStillListsTheName() {
    E().failSave.insert(QStringLiteral("Bad"));
    Open();
    OnModal<TProfileForm>([](TProfileForm* dialog) {
      dialog->txtName->setText(QStringLiteral("Bad"));
      dialog->lbSrcList->addItem(QStringLiteral("/src"));
      dialog->txtDstDir->setText(QStringLiteral("/dst"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QCOMPARE(Lines(form->lbProfileList), QStringList({"Bad"}));
    QCOMPARE(boxes->Texts(), QStringList({"Fail to save profile Bad!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
  }

  void cancelledCreateChangesNothing() {
    Open();
    OnModal<TProfileForm>([](TProfileForm* dialog) {
      dialog->txtName->setText(QStringLiteral("Never"));
      QTest::mouseClick(dialog->btnClose, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QCOMPARE(form->lbProfileList->count(), 0);
    QVERIFY(E().profiles.empty());
    QVERIFY(boxes->shown.isEmpty());
  }

  void modifyProfile() {
    E().AddProfile(QStringLiteral("Old"), Record({QStringLiteral("/a"), QStringLiteral("/b")}, QStringLiteral("/dst"), 0, 5));
    E().AddProfile(QStringLiteral("Other"), Record({}, {}));
    Open();
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Please select the profile to be modified!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Warning);
    boxes->shown.clear();

    Select(form->lbProfileList, 0);
    picker->folders << QStringLiteral("/A");  // already in the list (other case)
    OnModal<TProfileForm>([](TProfileForm* dialog) {
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Modify Backup Profile"));
      QCOMPARE(dialog->txtName->text(), QStringLiteral("Old"));
      QCOMPARE(dialog->cmbMethod->currentText(), QStringLiteral("Full"));
      QCOMPARE(dialog->cmbCompressionLevel->currentText(), QStringLiteral("High"));
      QCOMPARE(dialog->lbSrcList->count(), 2);
      QCOMPARE(dialog->txtDstDir->text(), QStringLiteral("/dst"));
      QTest::mouseClick(dialog->btnAddDir, Qt::LeftButton);
      dialog->txtName->setText(QStringLiteral("New"));
      dialog->cmbMethod->setCurrentIndex(1);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"/A already exists in backup source list!", "Save profile New successfully!"}));
    QCOMPARE(Lines(form->lbProfileList), QStringList({"New", "Other"}));
    QVERIFY(E().profiles.count(QStringLiteral("Old")));  // the old name stays stored
    QCOMPARE(E().profiles.at(QStringLiteral("New"))->method, 1);
    QCOMPARE(E().profiles.at(QStringLiteral("New"))->compressionLevel, 5);
  }

  void modifyOfAnUnreadableProfile() {
    E().AddProfile(QStringLiteral("Broken"), Record({}, {}));
    E().failLoad.insert(QStringLiteral("Broken"));
    Open();
    Select(form->lbProfileList, 0);
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Fail to load profile Broken!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
  }

  void removeAndRemoveAll() {
    for (const char* name : {"A", "B", "C", "D"}) E().AddProfile(QString::fromLatin1(name), Record({}, {}));
    E().failDelete.insert(QStringLiteral("C"));
    Open();
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    Select(form->lbProfileList, 1);
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    Select(form->lbProfileList, 1);  // now "C"
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Please select the profile to be removed!",
                                          "Delete profile B successfully!", "Fail to delete profile C!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Warning);
    QCOMPARE(boxes->shown[2].kind, TMsgDlgType::Error);
    QCOMPARE(Lines(form->lbProfileList), QStringList({"A", "C", "D"}));
    boxes->shown.clear();

    QTest::mouseClick(form->btnRemoveAllProfile, Qt::LeftButton);
    QCOMPARE(E().deleted, QStringList({"B", "D", "A"}));  // last line first
    QCOMPARE(Lines(form->lbProfileList), QStringList({"C"}));
    QCOMPARE(boxes->Texts(), QStringList({"Delete 2 profiles successfully!"}));
    boxes->shown.clear();
    // Nothing deletable: no message at all.
    QTest::mouseClick(form->btnRemoveAllProfile, Qt::LeftButton);
    QCOMPARE(Lines(form->lbProfileList), QStringList({"C"}));
    QVERIFY(boxes->shown.isEmpty());
  }

  void backupWithoutSelection() {
    Open();
    QString buttonWhileShown;
    boxes->onShow = [&](const ShownBox&) { buttonWhileShown = form->btnBackup->text(); };
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Please select the profile to be backuped!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
    QCOMPARE(buttonWhileShown, QStringLiteral("&Stop Backup"));
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QVERIFY(!form->InBackup());
    QVERIFY(form->btnRestore->isEnabled());
    QVERIFY(E().backupName.isEmpty());
  }

  void backupShowsProgressAndSucceeds() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 0);
      SendProgress(callback, context, 10);
      SendText(callback, context, MSG_REMAINING_TIME, QStringLiteral("0 day(s) 0 hour(s) 2 minute(s)"));
      if (AskStop(callback, context)) return 0;
      SendProgress(callback, context, 150);  // more than 100 shows a full gauge
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    form->labConsumedTime->setText(QStringLiteral("stale"));
    struct Seen { QString button, look, consumed; bool restore, create, timer; } seen{};
    boxes->onShow = [&](const ShownBox&) {
      seen = {form->btnBackup->text(), SkinElement(form->btnBackup), form->labConsumedTime->text(),
              form->btnRestore->isEnabled(), form->btnCreateProfile->isEnabled(), form->BackupTimer->isActive()};
    };
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(E().backupName, QStringLiteral("Docs"));
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Information);
    QCOMPARE(form->Gauge->value(), 100);
    QCOMPARE(form->labProgress->text(), QStringLiteral("100% completed"));
    QCOMPARE(form->labRemainingTime->text(), QStringLiteral("0 day(s) 0 hour(s) 2 minute(s)"));
    // While the final box is open the command is still running.
    QCOMPARE(seen.button, QStringLiteral("&Stop Backup"));
    QCOMPARE(seen.look, QStringLiteral("stopbutton"));
    QCOMPARE(seen.consumed, QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) "));
    QVERIFY(!seen.restore);
    QVERIFY(!seen.create);
    QVERIFY(!seen.timer);
    // Back to idle.
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QCOMPARE(SkinElement(form->btnBackup), QStringLiteral("startbutton"));
    QVERIFY(form->btnRestore->isEnabled());
    QVERIFY(form->btnCreateProfile->isEnabled());
    QVERIFY(!form->InBackup());
  }

  void failingBackupShowsTheEngineTextFirst() {
    static std::atomic<bool> callbackReturned;
    callbackReturned = false;
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback callback, void* context) {
      SendText(callback, context, MSG_ERROR_TEXT, QStringLiteral("Error R28:Fail to find backup source."));
      callbackReturned = true;
      return 0;
    };
    Open();
    Select(form->lbProfileList, 0);
    QList<bool> workerWentOn;
    boxes->onShow = [&](const ShownBox&) { workerWentOn << callbackReturned.load(); };
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Error R28:Fail to find backup source.", "Backup fails!"}));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Information);
    // The worker waited until the engine's box was closed.
    QCOMPARE(workerWentOn, QList<bool>({false, true}));
  }

  void secondClickStopsTheBackup() {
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
    QTimer::singleShot(50, form.get(), [this] { QTest::mouseClick(form->btnBackup, Qt::LeftButton); });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QVERIFY(stopSeen);
    QVERIFY(queries > 1);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the backup process!"}));
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QVERIFY(!form->IsStoppingBackup());
  }

  void stopRequestIsLatchedEvenWhenTheEngineSucceeds() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().backup = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 50);
      return 1;  // finishes without asking whether to stop
    };
    Open();
    Select(form->lbProfileList, 0);
    connect(form->Gauge, &QProgressBar::valueChanged, form.get(), [this](int value) {
      if (value == 50) QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the backup process!"}));
  }

  void windowStaysResponsiveWhileTheWorkerRuns() {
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
      Release guard{release};
      QTRY_VERIFY(started.load());
      QVERIFY(form->InBackup());
      QVERIFY(!form->btnRestore->isEnabled());
      QVERIFY(!form->btnRemoveProfile->isEnabled());
      QVERIFY(form->lbProfileList->isEnabled());
      // The worker is busy, and the window still takes clicks.
      QTest::mouseClick(form->btnAboutTab, Qt::LeftButton);
      QCOMPARE(form->GetActiveMainTabIndex(), 4);
      QVERIFY(!form->palProgress->isVisible());
      QTest::mouseClick(form->btnRepairTab, Qt::LeftButton);
      QVERIFY(form->palProgress->isVisible());
      QCOMPARE(form->btnBackup->text(), QStringLiteral("&Stop Backup"));
      // Closing the window does not stop the backup.
      form->close();
      QVERIFY(form->isVisible());
      QVERIFY(form->InBackup());
      checked = true;
    });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QVERIFY(checked);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    // The close asked for during the backup happens once it has ended.
    QTRY_VERIFY(!form->isVisible());
  }

  void restoreAChosenTimePoint() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().setPaths = QStringList({"/b/Docs_full_c1_s1.twa", "/b/Docs_inc_c1_s2.twa"});
    E().timeTexts = QStringList({"2024-05-01 10:00:00", "2024-05-02 10:00:00"});
    E().restore = [](EngineCallback callback, void* context) {
      SendProgress(callback, context, 100);
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    QStringList offered;
    OnModal<TRestoreForm>([&](TRestoreForm* dialog) {
      for (int i = 0; i < dialog->lbTimeList->count(); ++i) offered << dialog->lbTimeList->item(i)->text();
      Select(dialog->lbTimeList, 1);
      dialog->txtDstDir->setText(QStringLiteral("/restore/here/"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(offered, E().timeTexts);
    QCOMPARE(E().restoreName, QStringLiteral("Docs"));
    QCOMPARE(E().restoreSet, QStringLiteral("/b/Docs_inc_c1_s2.twa"));
    QCOMPARE(E().restoreDestination, QStringLiteral("/restore/here"));
    QCOMPARE(boxes->Texts(), QStringList({"Restore completes successfully!"}));
    QCOMPARE(form->btnRestore->text(), QStringLiteral("&Start Restore"));
    QVERIFY(form->btnBackup->isEnabled());

    // To the original places: the engine gets an empty destination.
    boxes->shown.clear();
    OnModal<TRestoreForm>([](TRestoreForm* dialog) {
      Select(dialog->lbTimeList, 0);
      Tick(dialog->chkRestoreToOriginalDir);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(E().restoreSet, QStringLiteral("/b/Docs_full_c1_s1.twa"));
    QCOMPARE(E().restoreDestination, QString());
  }

  void restoreRefusals() {
    E().AddProfile(QStringLiteral("Empty"), Record({}, {}));
    Open();
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    Select(form->lbProfileList, 0);
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Please select the profile to be restored!",
                                          "The profile does not contain any time point that can be restored!"}));
    QCOMPARE(boxes->shown[1].kind, TMsgDlgType::Error);
    QVERIFY(form->btnBackup->isEnabled());
    QCOMPARE(form->btnRestore->text(), QStringLiteral("&Start Restore"));

    // A cancelled dialog runs nothing.
    boxes->shown.clear();
    E().setPaths = QStringList({"/b/x.twa"});
    E().timeTexts = QStringList({"t"});
    OnModal<TRestoreForm>([](TRestoreForm* dialog) { QTest::mouseClick(dialog->btnClose, Qt::LeftButton); });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QVERIFY(E().restoreName.isEmpty());
    QVERIFY(boxes->shown.isEmpty());
  }

  void stopAndFailRestore() {
    E().AddProfile(QStringLiteral("Docs"), Record({}, {}));
    E().setPaths = QStringList({"/b/x.twa"});
    E().timeTexts = QStringList({"t"});
    E().restore = [](EngineCallback callback, void* context) {
      for (int i = 0; i < 20000; ++i) {
        if (AskStop(callback, context)) return 0;
        QThread::msleep(1);
      }
      return 1;
    };
    Open();
    Select(form->lbProfileList, 0);
    auto chooseFirst = [](TRestoreForm* dialog) {
      Select(dialog->lbTimeList, 0);
      Tick(dialog->chkRestoreToOriginalDir);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    };
    OnModal<TRestoreForm>(chooseFirst);
    QString runningText, runningLook;
    bool backupEnabled = true;
    QTimer::singleShot(80, form.get(), [&] {
      runningText = form->btnRestore->text();
      runningLook = SkinElement(form->btnRestore);
      backupEnabled = form->btnBackup->isEnabled();
      QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the Restore process!"}));
    QCOMPARE(runningText, QStringLiteral("&Stop Restore"));
    QCOMPARE(runningLook, QStringLiteral("stopbutton"));
    QVERIFY(!backupEnabled);
    QCOMPARE(form->btnRestore->text(), QStringLiteral("&Start Restore"));
    QCOMPARE(SkinElement(form->btnRestore), QStringLiteral("startbutton"));
    QVERIFY(!form->InRestore());

    boxes->shown.clear();
    E().restore = [](EngineCallback callback, void* context) {
      SendText(callback, context, MSG_ERROR_TEXT, QStringLiteral("Cannot find the backup file!"));
      return 0;
    };
    OnModal<TRestoreForm>(chooseFirst);
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Cannot find the backup file!", "Restore fails!"}));
  }

  void workerCallbackAnswersItsOwnQuestions() {
    RecordingForm window;
    TBackupThread thread(&window, QStringLiteral("p"), FakeEngine::Table());
    TWorkerThread* self = &thread;
    int32_t flag = 0;
    QCOMPARE(TWorkerThread::WorkerCallback(1575, nullptr, &self), 0);
    thread.Terminate();
    QCOMPARE(TWorkerThread::WorkerCallback(1575, nullptr, &self), -1);
    QCOMPARE(TWorkerThread::WorkerCallback(1580, &flag, &self), 0);
    QVERIFY(window.messages.isEmpty());  // neither is forwarded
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
    boxes->onShow = [&](const ShownBox&) {
      shownOn = QThread::currentThread();
      QVERIFY(!returned.load());
    };
    std::unique_ptr<QThread> worker(QThread::create([&] {
      ShowEngineWarning(u"Warning W02:Backup path free space size may be not enough.", form.get());
      returned = true;
    }));
    worker->start();
    QTRY_VERIFY(returned.load());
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
      void* table[] = {nullptr, reinterpret_cast<void*>(fake.ListProfiles), reinterpret_cast<void*>(fake.LoadProfile),
                       reinterpret_cast<void*>(fake.SaveProfile), reinterpret_cast<void*>(fake.DeleteProfile),
                       reinterpret_cast<void*>(fake.RunBackup), reinterpret_cast<void*>(fake.ListTimePoints),
                       reinterpret_cast<void*>(fake.RunRestore)};
      return ordinal >= 1 && ordinal <= 7 ? table[ordinal] : nullptr;
    };
    auto withoutBackup = [&all](int32_t ordinal) { return ordinal == 5 ? nullptr : all(ordinal); };
    QVERIFY(!BindEngine(engine, withoutBackup, problem));
    QVERIFY2(problem.contains(QStringLiteral("RunBackup (ordinal 5)")), qPrintable(problem));
    QVERIFY(engine.ListProfiles == nullptr);  // nothing half bound
    QVERIFY(BindEngine(engine, all, problem));
    QVERIFY(engine.RunRestore == fake.RunRestore);
  }

  void settingsAreLoadedAtStartAndSavedAtExit() {
    TSetting probe(QStringLiteral("program_gui_test"));
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, probe.KeyName());
    store.clear();
    store.sync();
    Open();
    QCOMPARE(form->Setting()->OpenFilterIndex, 13);
    QCOMPARE(form->Setting()->SaveFilterIndex, 1);
    QCOMPARE(form->Setting()->OpenDirectory, QString());
    form->Setting()->SaveFilterIndex = 4;
    form.reset();
    store.sync();
    QCOMPARE(store.value(QStringLiteral("Misc/OpenFilterIndex")).toInt(), 13);
    QCOMPARE(store.value(QStringLiteral("Misc/SaveFilterIndex")).toInt(), 4);
    QVERIFY(store.contains(QStringLiteral("Misc/OpenDirectory")));
    store.setValue(QStringLiteral("Misc/OpenFilterIndex"), 2);
    store.sync();
    Open();
    QCOMPARE(form->Setting()->OpenFilterIndex, 2);
    QCOMPARE(form->Setting()->SaveFilterIndex, 4);
  }
};

GUI_TEST(MainFormTest)
#include "MainFrm_test.moc"
