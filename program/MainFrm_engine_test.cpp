// The whole program against the real engine library: profiles through the
// dialog, a backup into a real folder, its time points, a restore into a
// folder, a stopped backup, a failing backup, and removal.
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
#include <memory>

#include "MainFrm.h"
#include "ProfileFrm.h"
#include "RestoreFrm.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

namespace {

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below a folder, by name.
QMap<QString, QString> FilesByName(const QString& root) {
  QMap<QString, QString> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    files.insert(it.fileName(), it.filePath());
  }
  return files;
}

void Select(QTreeWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly, 0);
  QVERIFY2(!found.isEmpty(), qPrintable(text));
  list->scrollToItem(found.first());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

void Select(QListWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly);
  QVERIFY2(!found.isEmpty(), qPrintable(text));
  list->scrollToItem(found.first());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

QByteArray Random(int bytes) {
  QByteArray data(bytes, Qt::Uninitialized);
  for (int i = 0; i < bytes; ++i) data[i] = char(QRandomGenerator::global()->generate() & 0xFF);
  return data;
}

}  // namespace

class EngineWindowTest : public QObject {
  Q_OBJECT

  PellumFunctions engine;
  TEngineExtras extras;
  std::unique_ptr<TRecordingMessageBox> boxes;
  std::unique_ptr<TScriptedPicker> picker;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<QTemporaryDir> work;

  QString Path(const QString& relative) const { return work->path() + QLatin1Char('/') + relative; }

  // Creates a profile through the dialog, as a user would.
  void CreateProfile(const QString& name, const QStringList& folders, const QString& destination, int method) {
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
  void initTestCase() {
    QString problem;
    QVERIFY2(BindEngine(engine, PellumProcAddress, problem), qPrintable(problem));
    extras.Bind(PellumProcAddress);
  }

  void init() {
    boxes = std::make_unique<TRecordingMessageBox>();
    picker = std::make_unique<TScriptedPicker>();
    work = std::make_unique<QTemporaryDir>();
    form = std::make_unique<TMainForm>(engine, extras);
    PellumSetMessageBoxHandler(ShowEngineWarning, form.get());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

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
      dialog->cmbCompressionLevel->setCurrentIndex(3);
      dialog->txtExtraSpace->setValue(1);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Save profile Docs successfully!"}));

    // Back it up.
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Docs"));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    QCOMPARE(form->Gauge->value(), 100);
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup completed"));
    const QStringList sets = QDir(Path("backups")).entryList({QStringLiteral("*.twa")}, QDir::Files);
    QCOMPARE(sets, QStringList({"Docs_full_c1_s1.twa"}));

    // Its time points, and a restore of the one there is into a folder.
    auto setPaths = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    auto timeTexts = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    QCOMPARE(engine.ListTimePoints(u"Docs", setPaths.get(), timeTexts.get()), 1);
    QDir().mkpath(Path("restored"));
    boxes->shown.clear();
    QStringList offered;
    OnModal<TRestoreForm>([&](TRestoreForm* dialog) {
      for (int i = 0; i < dialog->lbTimeList->count(); ++i) offered << dialog->lbTimeList->item(i)->text();
      Select(dialog->lbTimeList, dialog->lbTimeList->item(0)->text());
      dialog->txtDstDir->setText(Path("restored/"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    QCOMPARE(offered, QStringList({TakeSlot(timeTexts[0])}));
    QVERIFY(!offered[0].isEmpty());
    QVERIFY2(boxes->Texts() == QStringList({"Restore completes successfully!"}), qPrintable(boxes->Texts().join(" / ")));
    const auto restored = FilesByName(Path("restored"));
    QCOMPARE(Read(restored.value(QStringLiteral("letter.txt"))), Read(Path("src/Documents/letter.txt")));
    QCOMPARE(Read(restored.value(QStringLiteral("data.bin"))), Read(Path("src/Documents/deep/down/data.bin")));
    QVERIFY(restored.contains(QStringLiteral("empty.txt")));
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
    QCOMPARE(engine.LoadProfile(u"Docs", record.get()) & 0xFF, 0);
    QCOMPARE(form->lbProfileList->topLevelItem(0)->text(TMainForm::colTimePoints), QStringLiteral("1"));
    boxes->shown.clear();
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->Texts(), QStringList({"Backup completes successfully!"}));
    QCOMPARE(engine.ListTimePoints(u"Papers", setPaths.get(), timeTexts.get()), 2);
    QCOMPARE(form->lvTimePoints->topLevelItemCount(), 2);
  }

  // The dialog keeps the offsite remote beside the profile: a refused one
  // (a password in it) says why and brings the dialog back.
  void offsiteRemoteIsSavedAndShownAgain() {
    Write(Path("src/a.txt"), "a");
    QDir().mkpath(Path("backups"));
    picker->folders << Path("src");
    int round = 0;
    const std::function<void(TProfileForm*)> second = [&](TProfileForm* dialog) {
      ++round;
      dialog->txtOffsite->setText(QStringLiteral("box:backups/off"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    };
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      ++round;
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
    PellumSlot remote{};
    QCOMPARE(extras.ReadOffsite(u"Off", &remote, 0), 1);
    QCOMPARE(TakeSlot(remote), QStringLiteral("box:backups/off"));

    Select(form->lbProfileList, QStringLiteral("Off"));
    QString shown;
    OnModal<TProfileForm>([&](TProfileForm* dialog) {
      shown = dialog->txtOffsite->text();
      dialog->txtOffsite->clear();
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnModifyProfile, Qt::LeftButton);
    QCOMPARE(shown, QStringLiteral("box:backups/off"));
    QCOMPARE(extras.ReadOffsite(u"Off", &remote, 0), 0);
  }

  void stopABackupInProgress() {
    for (int i = 0; i < 60; ++i) Write(Path(QStringLiteral("big/f%1.bin").arg(i)), Random(256 * 1024));
    CreateProfile(QStringLiteral("Big"), {Path("big")}, Path("backups"), 1);
    QDir().mkpath(Path("backups"));
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Big"));
    // Click "Stop Backup" as soon as the engine reports its first progress
    // beyond the start: the worker is running and waits for the window.
    bool clicked = false;
    connect(form->Gauge, &QProgressBar::valueChanged, form.get(), [&](int value) {
      if (value > 0 && !clicked) {
        clicked = true;
        QCOMPARE(form->btnBackup->text(), QStringLiteral("&Stop Backup"));
        QTest::mouseClick(form->btnBackup, Qt::LeftButton);
      }
    });
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QVERIFY(clicked);
    QCOMPARE(boxes->Texts(), QStringList({"User aborts the backup process!"}));
    // Nothing was recorded: no time point to restore.
    auto setPaths = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    auto timeTexts = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    QCOMPARE(engine.ListTimePoints(u"Big", setPaths.get(), timeTexts.get()), 0);
    QCOMPARE(form->btnBackup->text(), QStringLiteral("&Start Backup"));
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup stopped"));
    QVERIFY(form->btnBackup->isEnabled());
    QVERIFY(!form->btnRestore->isEnabled());  // nothing to restore
  }

  void failingBackupShowsTheEngineText() {
    QDir().mkpath(Path("backups"));
    CreateProfile(QStringLiteral("Gone"), {Path("does-not-exist")}, Path("backups"), 0);
    QCOMPARE(boxes->Texts(), QStringList({"A backup source does not exist.", "Save profile Gone successfully!"}));
    boxes->shown.clear();
    Select(form->lbProfileList, QStringLiteral("Gone"));
    QTest::mouseClick(form->btnBackup, Qt::LeftButton);
    QCOMPARE(boxes->shown.size(), 2);
    QCOMPARE(boxes->shown[0].kind, TMsgDlgType::Error);
    QVERIFY2(boxes->shown[0].details.startsWith(QStringLiteral("Error R")), qPrintable(boxes->shown[0].details));
    QVERIFY(!boxes->shown[0].text.startsWith(QStringLiteral("Error R")));
    QCOMPARE(boxes->shown[1].text, QStringLiteral("Backup fails!"));
    QCOMPARE(form->labProgress->text(), QStringLiteral("Backup failed"));
    QVERIFY(form->Gauge->value() < 100);
  }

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
    const int listed = form->lbProfileList->topLevelItemCount();
    QTest::mouseClick(form->btnRemoveAllProfile, Qt::LeftButton);
    QCOMPARE(boxes->Texts().mid(1), QStringList({QStringLiteral("Delete %1 profiles successfully!").arg(listed)}));
    QCOMPARE(form->lbProfileList->topLevelItemCount(), 0);
    auto names = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    QCOMPARE(engine.ListProfiles(names.get()), 0);
  }

  void profilesAreListedAtTheNextStart() {
    QDir().mkpath(Path("src"));
    CreateProfile(QStringLiteral("Kept"), {Path("src")}, Path("backups"), 2);
    form.reset();
    form = std::make_unique<TMainForm>(engine, extras);
    QVERIFY(form->ProfileNames().contains(QStringLiteral("Kept")));
  }
};

GUI_TEST(EngineWindowTest)
#include "MainFrm_engine_test.moc"
