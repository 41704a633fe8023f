// The whole program against the real engine library: profiles through the
// dialog, a backup into a real folder, its time points, a restore into a
// folder, a stopped backup, a failing backup, and removal.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QScopeGuard>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

#include "MainFrm.h"
#include "ProfileFrm.h"
#include "framework/WexaFormat.h"
#include "RestoreFrm.h"
#include "ScheduleFrm.h"
#include "SourceItemsFrm.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

namespace {

// Creates the parent folders first, so nested paths such as src/Documents/deep/down/data.bin can
// be written in one call. A failed QVERIFY or QCOMPARE here records the failure but returns only
// from this helper, so the calling test goes on.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Returns an empty array when the file cannot be opened. A lookup of a restored file that is not
// there therefore compares as empty against the source bytes and fails the check, instead of
// crashing.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below a folder, by name.
QMap<QString, QString> FilesByName(const QString& root) {
  // Keys are bare file names, so a later file with the same name replaces an earlier one. The
  // restore checks rely on letter.txt, data.bin and empty.txt being unique below the folder.
  // Hidden files are included.
  QMap<QString, QString> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    files.insert(it.fileName(), it.filePath());
  }
  return files;
}

// Scrolls the first exact match in column 0 into view and clicks the centre of its rectangle. The
// selection then comes from a real mouse click, as a user's would. A text that is not found fails
// the test and names the text.
void Select(QTreeWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly, 0);
  QVERIFY2(!found.isEmpty(), qPrintable(text));
  list->scrollToItem(found.first());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

// The same mouse-driven selection for a flat list, such as the restore dialog's time points.
void Select(QListWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly);
  QVERIFY2(!found.isEmpty(), qPrintable(text));
  list->scrollToItem(found.first());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

// Fills each byte from the low 8 bits of a fresh 32-bit random number. Two calls of the same size
// almost surely differ, which the bit-rot test needs so that a rewrite changes the content but
// keeps the size.
QByteArray Random(int bytes) {
  QByteArray data(bytes, Qt::Uninitialized);
  for (int i = 0; i < bytes; ++i) data[i] = char(QRandomGenerator::global()->generate() & 0xFF);
  return data;
}

// Every file below a folder by its path relative to it, with its bytes.
QMap<QString, QByteArray> Tree(const QString& root) {
  QMap<QString, QByteArray> tree;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    tree.insert(QDir(root).relativeFilePath(path), Read(path));
  }
  return tree;
}

}  // namespace

// Each test function gets a fresh recorder, picker, temporary folder and window from init(), and
// cleanup() tears them down. The engine table is bound only once, in initTestCase, and it outlives
// every window, as TMainForm requires.
class EngineWindowTest : public QObject {
  Q_OBJECT

  PellumFunctions engine;
  std::unique_ptr<TRecordingMessageBox> boxes;
  std::unique_ptr<TScriptedPicker> picker;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<QTemporaryDir> work;

  // Every file and folder a test touches lives below the per-test temporary folder, so tests
  // cannot see each other's sources or backups.
  QString Path(const QString& relative) const { return work->path() + QLatin1Char('/') + relative; }

  // Looks up the exact name in the name column. It returns nullptr when the profile is not listed,
  // so QVERIFY(Row(...)) checks that the row is there.
  QTreeWidgetItem* Row(const QString& name) const {
    const auto found = form->lbProfileList->findItems(name, Qt::MatchExactly, TMainForm::colName);
    return found.isEmpty() ? nullptr : found.first();
  }

  // The slot arrays take PELLUM_MAX_SLOTS entries on the heap. Time points come back oldest first,
  // so index count-1 is the newest set, and its file size is returned. It returns -1 when the
  // profile has no time point.
  qint64 NewestSetSize(const char16_t* name) {
    auto setPaths = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    auto timeTexts = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    const int count = engine.ListTimePoints(name, setPaths.get(), timeTexts.get());
    return count > 0 ? QFileInfo(TakeSlot(setPaths[count - 1])).size() : -1;
  }

  // Creates a profile through the dialog, as a user would.
  void CreateProfile(const QString& name, const QStringList& folders, const QString& destination, int method) {
    // The folders are queued in the scripted picker before the dialog opens, and each Add click
    // takes the next one in order. The dialog handler is set up before the click that opens the
    // dialog.
    picker->folders << folders;
    OnModal<TProfileForm>([=](TProfileForm* dialog) {
      QTest::keyClicks(dialog->txtName, name);
      for (int i = 0; i < folders.size(); ++i) QTest::mouseClick(dialog->btnAddDir, Qt::LeftButton);
      dialog->txtDstDir->setText(destination);
      dialog->cmbMethod->setCurrentIndex(method);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
  }

 private slots:
  // Binding fails with the engine's own text in problem, or with the names of the further
  // functions that could not be bound in missing.
  void initTestCase() {
    QString problem;
    QVERIFY2(BindEngine(engine, PellumProcAddress, problem), qPrintable(problem));
    std::string missing;
    QVERIFY2(engine.BindFurther(missing), missing.c_str());
  }

  // Each test starts with a shown, exposed window over the real engine. The engine's message-box
  // callback goes to ShowEngineWarning with this window as context.
  void init() {
    boxes = std::make_unique<TRecordingMessageBox>();
    picker = std::make_unique<TScriptedPicker>();
    work = std::make_unique<QTemporaryDir>();
    form = std::make_unique<TMainForm>(engine);
    PellumSetMessageBoxHandler(ShowEngineWarning, form.get());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  // The callback is cleared before the window is destroyed, so the engine never calls into a
  // deleted form. The window goes before the folder, and permissions are relaxed before the folder
  // is removed.
  void cleanup() {
    PellumSetMessageBoxHandler(nullptr, nullptr);
    form.reset();
    // Set files are read-only: make them writable so the folder can go.
    QDirIterator it(work->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner);
    work.reset();
    picker.reset();
    boxes.reset();
  }

  // One profile through its whole life: create, modify, back up, restore, rename, and back up
  // again.
  void createBackupAndRestoreAProfile() {
    Write(Path("src/Documents/letter.txt"), "Dear reader,\nthis is a letter.\n");
    Write(Path("src/Documents/deep/down/data.bin"), Random(200000));
    Write(Path("src/Documents/empty.txt"), QByteArray());
    CreateProfile(QStringLiteral("Docs"), {Path("src/Documents")}, Path("backups"), 0);
    // The missing destination was offered and created.
    QCOMPARE(boxes->Texts(), QStringList({"The backup destination does not exist.", "Save profile Docs successfully!"}));
    QCOMPARE(form->ProfileNames(), QStringList({"Docs"}));
    QVERIFY(QFileInfo(Path("backups")).isDir());

    // Modify it: the dialog shows what the engine stored.
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Docs"));
    OnModal<TProfileForm>([this](TProfileForm* dialog) {
      QCOMPARE(dialog->txtName->text(), QStringLiteral("Docs"));
      QCOMPARE(dialog->cmbMethod->currentText(), QStringLiteral("Full"));
      QCOMPARE(dialog->lbSrcList->count(), 1);
      QCOMPARE(dialog->lbSrcList->item(0)->text(), Path("src/Documents"));
      QCOMPARE(dialog->txtDstDir->text(), Path("backups"));
      // The compression and extra-space values are only changed so that the save writes something
      // new; the expected box is the same confirmation.
      dialog->cmbCompressionLevel->setCurrentIndex(3);
      dialog->txtExtraSpace->setValue(1);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Save profile Docs successfully!"}));

    // Back it up.
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Docs"));
    // The click returns only after the run has ended, because the worker is waited for while the
    // window handles events. The checks that follow therefore see the finished run.
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    QCOMPARE(form->Gauge->value(), 100);
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup completed"));
    // Every file counted, every byte done of the measured total.
    const QString stored = QStringLiteral("3 of 3 files, %1 of %1").arg(FormatBytes(200031));
    QVERIFY2(form->labCounts->text().startsWith(stored), qPrintable(form->labCounts->text()));
    const QStringList sets = QDir(Path("backups")).entryList({QStringLiteral("*.twa")}, QDir::Files);
    QCOMPARE(sets, QStringList({"Docs_full_c1_s1.twa"}));

    // Its time points, and a restore of the one there is into a folder.
    auto setPaths = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    auto timeTexts = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    // The engine's slot texts for this single time point are kept, so the dialog's list can be
    // compared with them.
    QCOMPARE(engine.ListTimePoints(u"Docs", setPaths.get(), timeTexts.get()), 1);
    QDir().mkpath(Path("restored"));
    boxes->shown.clear();
    QStringList offered;
    // The handler records every entry the dialog offers, picks the first one, and gives a
    // destination that ends with a slash.
    OnModal<TRestoreForm>([&](TRestoreForm* dialog) {
      for (int i = 0; i < dialog->lbTimeList->count(); ++i) offered << dialog->lbTimeList->item(i)->text();
      Select(dialog->lbTimeList, dialog->lbTimeList->item(0)->text());
      dialog->txtDstDir->setText(Path("restored/"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    // The dialog offers exactly the engine's time text of the one point, and that text is not
    // empty.
    QCOMPARE(offered, QStringList({TakeSlot(timeTexts[0])}));
    QVERIFY(!offered[0].isEmpty());
    QVERIFY2(boxes->Texts() == QStringList({"Restore completes successfully!"}), qPrintable(boxes->Texts().join(" / ")));
    QVERIFY2(form->labCounts->text().startsWith(stored), qPrintable(form->labCounts->text()));
    const auto restored = FilesByName(Path("restored"));
    QCOMPARE(Read(restored.value(QStringLiteral("letter.txt"))), Read(Path("src/Documents/letter.txt")));
    QCOMPARE(Read(restored.value(QStringLiteral("data.bin"))), Read(Path("src/Documents/deep/down/data.bin")));
    QVERIFY(restored.contains(QStringLiteral("empty.txt")));
    // The restore keeps the folder structure below the source: data.bin comes back under
    // deep/down.
    QVERIFY(restored.value(QStringLiteral("data.bin")).endsWith(QStringLiteral("/deep/down/data.bin")));

    // A rename moves the profile and its history: the time point stays, and
    // the next backup adds one.
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Docs"));
    OnModal<TProfileForm>([](TProfileForm* dialog) {
      dialog->txtName->setText(QStringLiteral("Papers"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Save profile Papers successfully!"}));
    QCOMPARE(form->ProfileNames(), QStringList({"Papers"}));
    auto record = std::make_unique<ProfileExchange>();
    // The low byte of LoadProfile's result is read as success, so zero means that no profile named
    // Docs is left.
    QCOMPARE(engine.LoadProfile(u"Docs", record.get()) & 0xFF, 0);
    QCOMPARE(form->lbProfileList->topLevelItem(0)->text(TMainForm::colTimePoints), QStringLiteral("1"));
    boxes->shown.clear();
    // There is no new Select here: the renamed row is still the selected one, and Backup acts on
    // it.
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    QCOMPARE(engine.ListTimePoints(u"Papers", setPaths.get(), timeTexts.get()), 2);
    QCOMPARE(form->lvTimePoints->topLevelItemCount(), 2);
  }

  // The dialog keeps the offsite remote beside the profile: a refused one
  // (a password in it) says why and brings the dialog back.
  void offsiteRemoteIsSavedAndShownAgain() {
    // The first dialog's offsite text is refused. The window shows an error and reopens the
    // dialog, and the second handler then enters a remote that is accepted.
    Write(Path("src/a.txt"), "a");
    QDir().mkpath(Path("backups"));
    picker->folders << Path("src");
    int round = 0;
    // Declared first because the first handler registers it after its own OK click, so it catches
    // the dialog that the window shows again. round counts how many times the dialog appeared.
    const std::function<void(TProfileForm*)> second = [&](TProfileForm* dialog) {
      ++round;
      dialog->txtOffsite->setText(QStringLiteral("box:backups/off"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    };
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      ++round;
      // The offsite row is visible, which the header ties to an engine that has an offsite copy.
      QVERIFY(dialog->txtOffsite->isVisible());
      QTest::keyClicks(dialog->txtName, QStringLiteral("Off"));
      QTest::mouseClick(dialog->btnAddDir, Qt::LeftButton);
      dialog->txtDstDir->setText(Path("backups"));
      dialog->txtOffsite->setText(QStringLiteral(":sftp,host=h,pass=secret:f"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      OnModal<TProfileForm>(second);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QCOMPARE(round, 2);
    QCOMPARE(boxes->shown.size(), 2);
    QVERIFY2(boxes->shown[0].text.startsWith(QStringLiteral("Error R55:")), qPrintable(boxes->shown[0].text));
    QCOMPARE(boxes->shown[1].text, QStringLiteral("Save profile Off successfully!"));
    // A zeroed slot for ReadOffsite, which returns 1 while a remote is stored and 0 once it has
    // been cleared.
    PellumSlot remote{};
    QCOMPARE(engine.ReadOffsite(u"Off", &remote, 0), 1);
    QCOMPARE(TakeSlot(remote), QStringLiteral("box:backups/off"));

    Select(form->lbProfileList, QStringLiteral("Off"));
    QString shown;
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      shown = dialog->txtOffsite->text();
      // An emptied offsite field saves the profile with no remote, which the check after the click
      // confirms.
      dialog->txtOffsite->clear();
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(shown, QStringLiteral("box:backups/off"));
    QCOMPARE(engine.ReadOffsite(u"Off", &remote, 0), 0);
  }

  // Sixty files of 256 KiB each (15 MiB in all) give the run enough work to be stopped midway.
  void stopABackupInProgress() {
    for (int i = 0; i < 60; ++i) Write(Path(QStringLiteral("big/f%1.bin").arg(i)), Random(256 * 1024));
    CreateProfile(QStringLiteral("Big"), {Path("big")}, Path("backups"), 1);
    QDir().mkpath(Path("backups"));
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Big"));
    // Click "Stop Backup" as soon as the engine reports its first progress
    // beyond the start: the worker is running and waits for the window.
    bool clicked = false;
    // The handler runs in the window's event handling while the worker waits. It clicks only once,
    // on the first value above zero, when the button must already show its stop text.
    connect(form->Gauge, &QProgressBar::valueChanged, form.get(), [&](int value) {
      if (value > 0 && !clicked) {
        clicked = true;
        QCOMPARE(form->btnBackup->text(), QStringLiteral("&Stop Backup"));
        QTest::mouseClick(form->btnBackup, Qt::LeftButton);
      }
    });
    // This click starts the run and returns only when it has ended, which is after the stop click
    // made inside the handler.
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QVERIFY(clicked);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the backup process!"}));
    // Nothing was recorded: no time point to restore.
    auto setPaths = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    auto timeTexts = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    // A stopped backup leaves no time point behind. The buttons are back in their start state, and
    // Restore stays disabled because there is nothing to restore.
    QCOMPARE(engine.ListTimePoints(u"Big", setPaths.get(), timeTexts.get()), 0);
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup stopped"));
    QVERIFY(form->btnBackup->isEnabled());
    QVERIFY(!form->btnRestore->isEnabled());  // nothing to restore
  }

  // A source folder that does not exist is reported but still saved, so the backup itself is what
  // fails.
  void failingBackupShowsTheEngineText() {
    QDir().mkpath(Path("backups"));
    CreateProfile(QStringLiteral("Gone"), {Path("does-not-exist")}, Path("backups"), 0);
    QCOMPARE(boxes->Texts(), QStringList({"A backup source does not exist.", "Save profile Gone successfully!"}));
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Gone"));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    // Two boxes follow the failed run. The first is an Error box whose details carry the engine
    // text and whose main text is not that raw text. The second is the failure notice.
    QCOMPARE(boxes->shown.size(), 2);
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
    QVERIFY2(boxes->shown[0].details.startsWith(QStringLiteral("Error R")), qPrintable(boxes->shown[0].details));
    QVERIFY(!boxes->shown[0].text.startsWith(QStringLiteral("Error R")));
    QCOMPARE(boxes->shown[1].text, QStringLiteral("Backup fails!"));
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup failed"));
    QVERIFY(form->Gauge->value() < 100);
  }

  // A changed file whose size and modification time are unchanged brings one warning, and so do
  // runs made outside the window.
  void bitRotWarningsAndRunsFromOutsideAreShown() {
    Write(Path("src/photo.raw"), Random(4096));
    // A whole second: the time set again below is then exactly the same.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1700000000);
    QFile photo(Path("src/photo.raw"));
    QVERIFY(photo.open(QIODevice::ReadWrite));
    QVERIFY(photo.setFileTime(modified, QFileDevice::FileModificationTime));
    photo.close();
    CreateProfile(QStringLiteral("Nightly"), {Path("src")}, Path("backups"), 1);
    QDir().mkpath(Path("backups"));
    Select(form->lbProfileList, QStringLiteral("Nightly"));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    // The content changes under the same size and modification time.
    QVERIFY(photo.open(QIODevice::ReadWrite));
    photo.write(Random(4096));
    QVERIFY(photo.flush());
    QVERIFY(photo.setFileTime(modified, QFileDevice::FileModificationTime));
    photo.close();
    boxes->shown.clear();
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    // The run still completes. Its single warning comes in a second Warning box, whose details
    // name the changed file's path.
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!",
                                          "The backup of \u201cNightly\u201d ended with 1 warning(s)."}));
    QCOMPARE(boxes->shown[1].kind, TMsgDlgType::Warning);
    QVERIFY2(boxes->shown[1].details.startsWith(QStringLiteral("Warning W05:")), qPrintable(boxes->shown[1].details));
    QVERIFY(boxes->shown[1].details.endsWith(Path("src/photo.raw")));
    QTreeWidgetItem* row = Row(QStringLiteral("Nightly"));
    // The last-backup column ends with the outcome, the formatted size of the newest set file, and
    // the warning count.
    QVERIFY2(row->text(TMainForm::colLastBackup).endsWith(QStringLiteral("completed, ") +
                                                          FormatBytes(NewestSetSize(u"Nightly")) +
                                                          QStringLiteral(", 1 warning(s)")),
             qPrintable(row->text(TMainForm::colLastBackup)));

    // A scheduled run fails: the window shows it when the user comes back
    // to it, and at the next start.
    QVERIFY(QDir(Path("src")).removeRecursively());
    QCOMPARE(engine.RunBackup(u"Nightly", nullptr, nullptr) & 0xFF, 0);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // The activation change is sent explicitly, because the window reads every profile's status
    // again when it is activated.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(form.get(), &activation);
    // Checked twice: first in the activated window, then in a new window, which must read the same
    // failed status at its start.
    for (bool restarted : {false, true}) {
      if (restarted) {
        // The callback is cleared before assigning the new window, because the assignment destroys
        // the old one.
        PellumSetMessageBoxHandler(nullptr, nullptr);
        form = std::make_unique<TMainForm>(engine);
        PellumSetMessageBoxHandler(ShowEngineWarning, form.get());
      }
      row = Row(QStringLiteral("Nightly"));
      QVERIFY2(row->text(TMainForm::colLastBackup).endsWith(QStringLiteral(", failed")),
               qPrintable(row->text(TMainForm::colLastBackup)));
      QVERIFY2(row->toolTip(TMainForm::colLastBackup).startsWith(QStringLiteral("Error R")),
               qPrintable(row->toolTip(TMainForm::colLastBackup)));
      // The failed run added no time point: the two earlier backups remain.
      QCOMPARE(row->text(TMainForm::colTimePoints), QStringLiteral("2"));
    }
  }

  // While a run (here: the test) holds a profile's lock, saving and removing
  // it fail with the engine's R40 text, and the dialog keeps what was typed.
  void profileHeldByARunCannotBeSavedOrRemoved() {
    // While the test holds a lock on the profile, a save and a delete are refused. Once the lock
    // is released, the retried save goes through.
    QDir().mkpath(Path("src"));
    CreateProfile(QStringLiteral("Held"), {Path("src")}, Path("backups"), 0);
    const QString lockPath = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Tarnwell/Held.lock");
    // The lock file sits under XDG_DATA_HOME in the Tarnwell folder, named after the profile. The
    // exclusive non-blocking flock returns 0 when the test now holds it.
    const int lock = ::open(lockPath.toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Held"));
    int keptLevel = -1;
    // The first dialog's save is refused. The nested handler catches the reopened dialog, records
    // the level it still shows, releases the lock and saves again.
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      dialog->cmbCompressionLevel->setCurrentIndex(3);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      OnModal<TProfileForm>([&](TProfileForm* again) {
        keptLevel = again->cmbCompressionLevel->currentIndex();
        ::flock(lock, LOCK_UN);  // the run ends: the retry goes through
        QTest::mouseClick(again->btnOK, Qt::LeftButton);
      });
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Fail to save profile Held!", "Save profile Held successfully!"}));
    QVERIFY2(boxes->shown[0].informative.startsWith(QStringLiteral("Error R40:")), qPrintable(boxes->shown[0].informative));
    QCOMPARE(keptLevel, 3);
    auto record = std::make_unique<ProfileExchange>();
    // Only the retried save reached the engine. The record holds the compression level that this
    // save stored.
    QVERIFY(engine.LoadProfile(u"Held", record.get()) & 0xFF);
    QCOMPARE(record->compressionLevel, 9);

    // The handler released the lock, so it is taken again here for the delete checks.
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    boxes->shown.clear();
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    // The confirmation comes first, then the refusal. The profile stays listed.
    QCOMPARE(boxes->Texts(), QStringList({"Remove the profile \u201CHeld\u201D?", "Fail to delete profile Held!"}));
    QVERIFY2(boxes->shown[1].informative.startsWith(QStringLiteral("Error R40:")), qPrintable(boxes->shown[1].informative));
    QVERIFY(Row(QStringLiteral("Held")));
    boxes->shown.clear();
    QTest::mouseClick(form->btnRemoveAllProfile, Qt::LeftButton);
    // Remove All reports which profiles could not be deleted. The informative text puts each
    // profile's name before its engine text.
    QVERIFY2(boxes->Texts().last().contains(QStringLiteral("could not be deleted")), qPrintable(boxes->Texts().join(" / ")));
    QVERIFY(boxes->shown.last().informative.startsWith(QStringLiteral("Held: Error R40:")));
    ::close(lock);
  }

  // Three profiles exist: one is removed by itself, then the rest together. The engine list is
  // checked to be empty at the end.
  void removeAndRemoveAll() {
    QDir().mkpath(Path("src"));
    for (const char* name : {"One", "Two", "Three"})
      CreateProfile(QString::fromLatin1(name), {Path("src")}, Path("backups"), 1);
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Two"));
    QTest::mouseClick(form->btnRemoveProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Remove the profile \u201CTwo\u201D?", "Delete profile Two successfully!"}));
    QVERIFY(!form->ProfileNames().contains(QStringLiteral("Two")));
    auto record = std::make_unique<ProfileExchange>();
    QCOMPARE(engine.LoadProfile(u"Two", record.get()) & 0xFF, 0);

    boxes->shown.clear();
    // The count is read before Remove All, because the success text gives the number of profiles
    // deleted. mid(1) skips the confirmation question.
    const int listed = form->lbProfileList->topLevelItemCount();
    QTest::mouseClick(form->btnRemoveAllProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts().mid(1), QStringList({QStringLiteral("Delete %1 profiles successfully!").arg(listed)}));
    QCOMPARE(form->lbProfileList->topLevelItemCount(), 0);
    auto names = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    QCOMPARE(engine.ListProfiles(names.get()), 0);
  }

  // A new window reads the profile list from the engine, so a profile saved by an earlier window
  // is listed again.
  void profilesAreListedAtTheNextStart() {
    QDir().mkpath(Path("src"));
    CreateProfile(QStringLiteral("Kept"), {Path("src")}, Path("backups"), 2);
    form.reset();
    form = std::make_unique<TMainForm>(engine);
    QVERIFY(form->ProfileNames().contains(QStringLiteral("Kept")));
  }
  // Restores time point `index` (oldest first) through the restore dialog into folder.
  void RestorePoint(const QString& profile, int index, const QString& folder) {
    QDir().mkpath(folder);
    Select(form->lbProfileList, profile);
    OnModal<TRestoreForm>([=](TRestoreForm* dialog) {
      dialog->lbTimeList->setCurrentRow(index);
      dialog->txtDstDir->setText(folder);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QVERIFY(form->btnRestore->isEnabled());
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
  }

  // The profile folder is lost (a new machine, a dead disk): the backup
  // folder alone gives the profile back with every time point.
  void openBackupsInAFolderAfterTheProfileIsLost() {
    // Open Backups is available even with no profile selected.
    QVERIFY(form->actOpenBackups->isEnabled());
    QCOMPARE(form->actOpenBackups->text(), QStringLiteral("&Open Backups in a Folder\u2026"));
    Write(Path("src/Work/a.txt"), "first version\n");
    Write(Path("src/Work/sub/b.bin"), Random(70000));
    CreateProfile(QStringLiteral("Work"), {Path("src/Work")}, Path("drive"), 1);
    Select(form->lbProfileList, QStringLiteral("Work"));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    // The snapshot keys are relative to src, for example Work/a.txt. Each restored tree is
    // compared with the snapshot taken right after its backup.
    const QMap<QString, QByteArray> first = Tree(Path("src"));
    Write(Path("src/Work/a.txt"), "second version, longer\n");
    Write(Path("src/Work/c.txt"), "new in the second point\n");
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    const QMap<QString, QByteArray> second = Tree(Path("src"));
    QCOMPARE(QDir(Path("drive")).entryList({QStringLiteral("*.twa")}, QDir::Files).size(), 2);

    // The profile is lost: only the backup folder is left.
    form.reset();
    QVERIFY(engine.DeleteProfile(u"Work") & 0xFF);
    QVERIFY(QDir(TestHome() + QStringLiteral("/data/Tarnwell")).entryList({QStringLiteral("Work*")}, QDir::Files).isEmpty());
    form = std::make_unique<TMainForm>(engine);
    PellumSetMessageBoxHandler(ShowEngineWarning, form.get());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!form->ProfileNames().contains(QStringLiteral("Work")));

    boxes->shown.clear();
    picker->backups << Path("drive");
    // The picker hands over the drive folder. The opened profile is named Work, selected, and
    // shows both time points.
    form->actOpenBackups->trigger();
    QCOMPARE(boxes->Texts(), QStringList({QStringLiteral("Opened the backups in %1 as profile \u201CWork\u201D: 2 time point(s).")
                                              .arg(Path("drive"))}));
    QCOMPARE(form->SelectedProfile(), QStringLiteral("Work"));
    QCOMPARE(form->lvTimePoints->topLevelItemCount(), 2);

    // Every time point restores to what the sources held then.
    const QMap<QString, QByteArray> expected[] = {first, second};
    for (int point = 0; point < 2; ++point) {
      const QString folder = Path(QStringLiteral("restored%1").arg(point));
      boxes->shown.clear();
      RestorePoint(QStringLiteral("Work"), point, folder);
      QVERIFY2(boxes->Texts() == QStringList({"Restore completes successfully!"}), qPrintable(boxes->Texts().join(" / ")));
      QMap<QString, QByteArray> restored;
      const QMap<QString, QByteArray> tree = Tree(folder);
      for (auto it = tree.begin(); it != tree.end(); ++it)
        restored.insert(it.key().mid(it.key().indexOf(QStringLiteral("Work/"))), it.value());
      QCOMPARE(restored.keys(), expected[point].keys());
      QVERIFY(restored == expected[point]);
    }

    // Opened again: the name is taken, so the program asks for another and
    // the existing profile stays as it is. A cancelled question opens nothing.
    boxes->shown.clear();
    // Two folders are queued, one for each trigger. The first name question is cancelled, so
    // nothing opens, and the suggested name is recorded.
    picker->backups << Path("drive") << Path("drive");
    form->actOpenBackups->trigger();
    QCOMPARE(boxes->Texts(), QStringList({"A profile named \u201CWork\u201D exists already."}));
    QCOMPARE(boxes->offered, QStringList({"Work 2"}));
    boxes->shown.clear();
    // The typed answer Work is refused again with the same text. Work again is accepted, and the
    // existing Work profile is kept alongside it.
    boxes->typed << QStringLiteral("Work") << QStringLiteral("Work again");
    form->actOpenBackups->trigger();
    QCOMPARE(boxes->Texts(), QStringList({"A profile named \u201CWork\u201D exists already.",
                                          "A profile named \u201CWork\u201D exists already.",
                                          QStringLiteral("Opened the backups in %1 as profile \u201CWork again\u201D: 2 time point(s).")
                                              .arg(Path("drive"))}));
    QCOMPARE(form->ProfileNames().filter(QStringLiteral("Work")), QStringList({"Work", "Work again"}));

    // The next backup of the opened profile continues its history.
    boxes->shown.clear();
    // The next backup adds a third time point to the two it took over.
    Select(form->lbProfileList, QStringLiteral("Work"));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    QCOMPARE(form->lvTimePoints->topLevelItemCount(), 3);
  }

  // What the engine leaves out is shown: a set missing from the chain (W03),
  // and a folder without a profile copy (R47).
  void openBackupsShowsGapsAndFailures() {
    Write(Path("src/Gap/a.txt"), "one\n");
    CreateProfile(QStringLiteral("Gap"), {Path("src/Gap")}, Path("gapdrive"), 1);
    Select(form->lbProfileList, QStringLiteral("Gap"));
    // Three backups are made, with the file rewritten after the first two. The nullptr entry ends
    // the loop without writing.
    for (const char* content : std::initializer_list<const char*>{"two\n", "three\n", nullptr}) {
      QTest::mouseClick(form->btnBackup, Qt::LeftButton);
      if (content) Write(Path("src/Gap/a.txt"), content);
    }
    // The pattern also matches any files that share the set's name plus a suffix. Each file is
    // made writable before it is removed.
    for (const QString& file : QDir(Path("gapdrive")).entryList({QStringLiteral("Gap_inc_c1_s2.twa*")}, QDir::Files)) {
      QFile::setPermissions(Path("gapdrive/") + file, QFile::ReadOwner | QFile::WriteOwner);
      QVERIFY(QFile::remove(Path("gapdrive/") + file));
    }
    // A set the copy does not record, after a gap: adopt leaves it out.
    QVERIFY(QFile::copy(Path("gapdrive/Gap_inc_c1_s3.twa"), Path("gapdrive/Gap_inc_c1_s5.twa")));
    QCOMPARE(QDir(Path("gapdrive")).entryList({QStringLiteral("*.twa")}, QDir::Files),
             QStringList({"Gap_full_c1_s1.twa", "Gap_inc_c1_s3.twa", "Gap_inc_c1_s5.twa"}));
    QVERIFY(engine.DeleteProfile(u"Gap") & 0xFF);
    form->LoadProfileList();

    boxes->shown.clear();
    // The picker gives the profile copy file itself rather than its folder.
    picker->backups << Path("gapdrive/Gap.tarnwell-profile");
    form->actOpenBackups->trigger();
    QVERIFY2(boxes->shown.size() == 2, qPrintable(boxes->Texts().join(" / ")));
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Warning);
    QVERIFY2(boxes->shown[0].text.startsWith(QStringLiteral("Warning W03")), qPrintable(boxes->shown[0].text));
    QVERIFY2(boxes->shown[0].text.contains(QStringLiteral("Gap_inc_c1_s5.twa")), qPrintable(boxes->shown[0].text));
    QCOMPARE(form->SelectedProfile(), QStringLiteral("Gap"));
    // The points the copy records stay listed, the lost one as missing.
    QCOMPARE(form->lvTimePoints->topLevelItemCount(), 3);
    // The three recorded points stay listed, and the second one's size column shows missing.
    QCOMPARE(form->lvTimePoints->topLevelItem(1)->text(TMainForm::colSize), QStringLiteral("missing"));

    boxes->shown.clear();
    // An empty folder has no profile copy, so the only box is an Error box whose details carry the
    // engine text.
    QDir().mkpath(Path("empty"));
    picker->backups << Path("empty");
    form->actOpenBackups->trigger();
    QCOMPARE(boxes->shown.size(), 1);
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
    QVERIFY2(boxes->shown[0].details.startsWith(QStringLiteral("Error R47")), qPrintable(boxes->shown[0].details));
  }
  // What a backup of the profile would store, relative to the test folder, sorted.
  QStringList SourceItems(const char16_t* name) {
    struct Listing {
      QStringList items;
      QString error;
    } listing;
    const auto onItem = [](const char16_t* path, int32_t, uint64_t, void* context) {
      static_cast<Listing*>(context)->items << FromEngine(path);
    };
    const auto onMessage = [](int32_t message, void* value, void* context) -> int32_t {
      return KeepEngineError(message, value, &static_cast<Listing*>(context)->error);
    };
    const int count = engine.ListSourceItems(name, onItem, onMessage, &listing);
    // Wrapped in a lambda because QVERIFY2 returns void, which cannot be used inside a function
    // that returns a list.
    [&] { QVERIFY2(count == listing.items.size(), qPrintable(listing.error)); }();
    // Paths are made relative to src and sorted, so the result does not depend on the temporary
    // folder or on the engine's order.
    for (QString& item : listing.items) item = QDir(Path("src")).relativeFilePath(item);
    listing.items.sort();
    return listing.items;
  }

  QStringList Excludes(const char16_t* name) {
    auto patternSlots = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    QStringList patterns;
    // ReadExcludes fills the slots and returns how many patterns it stored; only that many are
    // read.
    const int count = engine.ReadExcludes(name, patternSlots.get());
    for (int i = 0; i < count; ++i) patterns << TakeSlot(patternSlots[i]);
    return patterns;
  }

  // The profile dialog edits the exclude patterns; a pattern the engine
  // refuses keeps the dialog with everything typed and saves nothing.
  void excludePatternsInTheProfileDialog() {
    Write(Path("src/Proj/keep.txt"), "kept\n");
    Write(Path("src/Proj/junk.tmp"), "left out\n");
    Write(Path("src/Proj/sub/also.tmp"), "left out\n");
    Write(Path("src/Proj/node_modules/x.js"), "left out\n");
    picker->folders << Path("src/Proj");
    boxes->shown.clear();
    bool again = false;
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      QTest::keyClicks(dialog->txtName, QStringLiteral("Proj"));
      QTest::mouseClick(dialog->btnAddDir, Qt::LeftButton);
      dialog->txtDstDir->setText(Path("pdrive"));
      // The lone slash line is refused. The reopened dialog still shows every typed line, and
      // nothing has been saved yet.
      dialog->txtExcludes->setPlainText(QStringLiteral("*.tmp\n/\nnode_modules/"));
      OnModal<TProfileForm>([&](TProfileForm* shownAgain) {
        again = true;
        QCOMPARE(shownAgain->txtName->text(), QStringLiteral("Proj"));
        QCOMPARE(shownAgain->txtExcludes->toPlainText(), QStringLiteral("*.tmp\n/\nnode_modules/"));
        auto record = std::make_unique<ProfileExchange>();
        QCOMPARE(engine.LoadProfile(u"Proj", record.get()) & 0xFF, 0);
        // The blank line is accepted and dropped, so two patterns are stored.
        shownAgain->txtExcludes->setPlainText(QStringLiteral("*.tmp\n\nnode_modules/\n"));
        QTest::mouseClick(shownAgain->btnOK, Qt::LeftButton);
      });
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnCreateProfile, Qt::LeftButton);
    QVERIFY(again);
    QCOMPARE(boxes->shown.size(), 3);
    QCOMPARE(boxes->shown[0].text, QStringLiteral("The backup destination does not exist."));
    QCOMPARE(boxes->shown[1].kind, TMsgDlgType::Error);
    QVERIFY2(boxes->shown[1].details.startsWith(QStringLiteral("Error R49")), qPrintable(boxes->shown[1].details));
    QCOMPARE(boxes->shown[2].text, QStringLiteral("Save profile Proj successfully!"));
    QCOMPARE(Excludes(u"Proj"), QStringList({"*.tmp", "node_modules/"}));
    // junk.tmp, sub/also.tmp and node_modules with its content are left out. The sub folder itself
    // stays.
    QCOMPARE(SourceItems(u"Proj"), QStringList({"Proj", "Proj/keep.txt", "Proj/sub"}));

    // Modify shows them; emptied, the profile has none.
    Select(form->lbProfileList, QStringLiteral("Proj"));
    OnModal<TProfileForm>([](TProfileForm* dialog) {
      QCOMPARE(dialog->txtExcludes->toPlainText(), QStringLiteral("*.tmp\nnode_modules/"));
      dialog->txtExcludes->clear();
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(Excludes(u"Proj"), QStringList());
    // Profile > What a Backup Stores lists the same items.
    QStringList listed;
    OnModal<TSourceItemsForm>([&](TSourceItemsForm* dialog) {
      for (int i = 0; i < dialog->lvItems->topLevelItemCount(); ++i)
        listed << QDir(Path("src")).relativeFilePath(dialog->lvItems->topLevelItem(i)->text(0));
      // With no excludes there are seven items: Proj, keep.txt, junk.tmp, node_modules, x.js, sub
      // and also.tmp. Four of them are files: keep.txt, junk.tmp, x.js and also.tmp.
      QVERIFY2(dialog->labSummary->text().contains(QStringLiteral("7 item(s) now: 4 file(s)")),
               qPrintable(dialog->labSummary->text()));
      dialog->reject();
    });
    form->actSourceItems->trigger();
    listed.sort();
    QCOMPARE(SourceItems(u"Proj"), QStringList({"Proj", "Proj/junk.tmp", "Proj/keep.txt", "Proj/node_modules",
                                               "Proj/node_modules/x.js", "Proj/sub", "Proj/sub/also.tmp"}));
    // The dialog's list, made relative and sorted, matches what the engine reports.
    QCOMPARE(listed, SourceItems(u"Proj"));
  }

  // A schedule set in the program is written by tarnwell-cli as systemd
  // user units; the dialog shows it with its next run, and Off removes it.
  void scheduleBackupsOfAProfile() {
    // No user manager is reachable: the units are written, not enabled.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The runtime folder points into the test folder and the session bus is unset, so no user
    // manager is reached. The guard puts both back, but the bus only if it was set before.
    QDir().mkpath(Path("runtime"));
    qputenv("XDG_RUNTIME_DIR", Path("runtime").toLocal8Bit());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] {
      qputenv("XDG_RUNTIME_DIR", runtime);
      if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    });
    // The timer units are looked for under the test home's config folder.
    const QString units = TestHome() + QStringLiteral("/config/systemd/user");
    QDir().mkpath(Path("src/Night"));
    const QString name = QStringLiteral("Nightly run");
    CreateProfile(name, {Path("src/Night")}, Path("ndrive"), 1);
    Select(form->lbProfileList, name);
    QVERIFY(form->actSchedule->isEnabled());

    boxes->shown.clear();
    OnModal<TScheduleForm>([](TScheduleForm* dialog) {
      QVERIFY2(dialog->labCurrent->text().contains(QStringLiteral("not scheduled")), qPrintable(dialog->labCurrent->text()));
      // A profile with no schedule opens at Off.
      QCOMPARE(dialog->cmbEvery->currentIndex(), int(TScheduleForm::kOff));
      dialog->cmbEvery->setCurrentIndex(TScheduleForm::kWeekly);
      dialog->cmbDay->setCurrentText(QStringLiteral("Tue"));
      dialog->txtTime->setTime(QTime(3, 15));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    form->actSchedule->trigger();
    QVERIFY2(boxes->shown.size() == 1, qPrintable(boxes->Texts().join(" / ")));
    QVERIFY2(boxes->shown[0].text == QStringLiteral("Backups of \u201C%1\u201D are scheduled: weekly Tue 03:15.").arg(name),
             qPrintable(boxes->shown[0].text + " / " + boxes->shown[0].informative));
    QVERIFY2(boxes->shown[0].informative.contains(QStringLiteral("systemctl --user")), qPrintable(boxes->shown[0].informative));
    QVERIFY(boxes->shown[0].informative.contains(QStringLiteral("Next run: Tue")));
    // Exactly one timer is written, with a service file of the same name next to it. The timer's
    // calendar line holds the chosen day and time.
    const QStringList timers = QDir(units).entryList({QStringLiteral("tarnwell-backup-*.timer")}, QDir::Files);
    QCOMPARE(timers.size(), 1);
    QVERIFY(QFileInfo::exists(units + QLatin1Char('/') + QString(timers[0]).replace(QStringLiteral(".timer"), QStringLiteral(".service"))));
    QVERIFY(Read(units + QLatin1Char('/') + timers[0]).contains("OnCalendar=Tue *-*-* 03:15:00"));

    // Opened again it shows the schedule and its next run; Off removes the units.
    boxes->shown.clear();
    OnModal<TScheduleForm>([](TScheduleForm* dialog) {
      QVERIFY2(dialog->labCurrent->text().contains(QStringLiteral("weekly Tue 03:15\nNext run: Tue")),
               qPrintable(dialog->labCurrent->text()));
      QCOMPARE(dialog->cmbEvery->currentIndex(), int(TScheduleForm::kWeekly));
      QCOMPARE(dialog->cmbDay->currentText(), QStringLiteral("Tue"));
      QCOMPARE(dialog->txtTime->time(), QTime(3, 15));
      dialog->cmbEvery->setCurrentIndex(TScheduleForm::kOff);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    form->actSchedule->trigger();
    QCOMPARE(boxes->Texts(), QStringList({QStringLiteral("Backups of \u201C%1\u201D are no longer scheduled.").arg(name)}));
    // Off removes every unit for the profile.
    QVERIFY(QDir(units).entryList({QStringLiteral("tarnwell-backup-*")}, QDir::Files).isEmpty());
  }
};

GUI_TEST(EngineWindowTest)
#include "MainFrm_engine_test.moc"
