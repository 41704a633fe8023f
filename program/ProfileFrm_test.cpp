// The profile dialog on its own: validation, sources, and the mapping to and
// from the engine's ProfileExchange record.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "ProfileFrm.h"
#include "testing/AccessKeys.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

namespace {

// Collects the item texts in row order, so tests can compare the whole list in one QCOMPARE.
QStringList Lines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

}  // namespace

class ProfileFormTest : public QObject {
  Q_OBJECT
 private slots:
  // Each click on OK reports only the first problem, in the order name, sources, destination. A
  // blanks-only name is refused like an empty one, but the field keeps the untrimmed text. After
  // four refusals the valid destination closes the dialog without a fifth box.
  void okChecksInOrderAndStaysOpen() {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("docs"));
    QDir(root.path()).mkpath(QStringLiteral("backups"));
    TRecordingMessageBox boxes;
    TProfileForm form(nullptr, nullptr, nullptr);
    form.show();
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    form.txtName->setText(QStringLiteral(" \t "));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    form.txtName->setText(QStringLiteral("  Docs "));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    form.lbSrcList->addItem(root.filePath(QStringLiteral("docs")));
    form.txtDstDir->setText(QStringLiteral("  "));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList({"Backup name is empty!", "Backup name is empty!",
                                         "Backup source list is empty!", "Backup destination directory is empty!"}));
    for (const ShownBox& box : boxes.shown) QCOMPARE(box.kind, TMsgDlgType::Error);
    QVERIFY(form.isVisible());

    form.txtDstDir->setText(root.filePath(QStringLiteral("backups")));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(boxes.shown.size(), 4);
    QCOMPARE(form.txtName->text(), QStringLiteral("  Docs "));  // kept as typed
  }

  // Names that cannot be profile names are refused in the dialog itself,
  // with the reason under the field; the dialog stays open.
  void namesAreCheckedBeforeClosing_data() {
    // 251 units is the longest name accepted and 252 the shortest refused. The second argument to
    // SetExistingNames is the profile's own name, so "Docs" is not a clash, and the match is
    // case-sensitive, so "photos" is free.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("slash") << "a/b" << "A profile name cannot contain / or \\.";
    QTest::newRow("backslash") << "a\\b" << "A profile name cannot contain / or \\.";
    QTest::newRow("dot") << "." << "A profile name cannot be . or ..";
    QTest::newRow("dot dot") << ".." << "A profile name cannot be . or ..";
    QTest::newRow("tab inside") << "a\tb" << "A profile name cannot contain control characters.";
    QTest::newRow("too long") << QString(252, QLatin1Char('n')) << "The profile name is too long.";
    QTest::newRow("taken") << "Photos" << "A profile named Photos already exists.";
    QTest::newRow("own name") << "Docs" << "";
    QTest::newRow("other case is another name") << "photos" << "";
    QTest::newRow("longest") << QString(251, QLatin1Char('n')) << "";
  }
  // Name problems appear only in the label under the field and never as a message box. The source
  // and destination are valid, so the name alone decides whether OK closes the dialog.
  void namesAreCheckedBeforeClosing() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QTemporaryDir root;
    TRecordingMessageBox boxes;
    TProfileForm form(nullptr, nullptr, nullptr);
    form.SetExistingNames({QStringLiteral("Docs"), QStringLiteral("Photos")}, QStringLiteral("Docs"));
    form.show();
    QDir(root.path()).mkpath(QStringLiteral("src"));
    QDir(root.path()).mkpath(QStringLiteral("backups"));
    form.lbSrcList->addItem(root.filePath(QStringLiteral("src")));
    form.txtDstDir->setText(root.filePath(QStringLiteral("backups")));
    form.txtName->setText(name);
    // Shown as soon as the name changes, and again on OK.
    QCOMPARE(form.labNameProblem->isVisibleTo(&form), !problem.isEmpty());
    QCOMPARE(form.labNameProblem->text(), problem);
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(form.result() == QDialog::Accepted, problem.isEmpty());
    QCOMPARE(form.isVisible(), !problem.isEmpty());
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(form.txtName->text(), name);  // nothing typed is lost
  }

  // The paths are checked before the profile is saved.
  void pathsAreCheckedBeforeClosing() {
    // The "inner" folder is created so the first destination case names an existing folder inside
    // the source.
    QTemporaryDir root;
    const QString source = root.filePath(QStringLiteral("src"));
    QDir().mkpath(source + QStringLiteral("/inner"));
    TRecordingMessageBox boxes;
    TProfileForm form(nullptr, nullptr, nullptr);
    form.show();
    form.txtName->setText(QStringLiteral("P"));
    form.lbSrcList->addItem(source);

    // Inside a source (also through "..", and the source itself): refused.
    for (const QString& inside : {source + QStringLiteral("/inner"), source + QStringLiteral("/x/../inner/new"), source}) {
      // Cleared each round, so every case must produce exactly the one refusal.
      boxes.shown.clear();
      form.txtDstDir->setText(inside);
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
      QVERIFY(form.isVisible());
      QCOMPARE(boxes.Texts(), QStringList({"The backup destination lies inside a backup source."}));
      QCOMPARE(boxes.shown[0].kind, TMsgDlgType::Error);
      // The informative text names the source that contains the destination.
      QVERIFY(boxes.shown[0].informative.contains(source));
    }
    // A relative path: refused.
    boxes.shown.clear();
    // A path without a root is refused before any existence check.
    form.txtDstDir->setText(QStringLiteral("backups"));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList({"The backup destination must be a full path."}));
    // A file: refused.
    boxes.shown.clear();
    // An empty file is created so the destination exists but is not a folder.
    QFile file(root.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    form.txtDstDir->setText(file.fileName());
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList({"The backup destination is not a folder."}));

    // Missing: offered to be created; "Cancel" keeps the dialog open and creates nothing.
    const QString missing = root.filePath(QStringLiteral("new/backups"));
    form.txtDstDir->setText(missing);
    boxes.shown.clear();
    // The scripted answer declines the first confirmation, so the folder must not be created.
    boxes.answers = {false};
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QVERIFY(form.isVisible());
    QVERIFY(!QFileInfo::exists(missing));
    QCOMPARE(boxes.shown[0].kind, TMsgDlgType::Confirmation);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("The backup destination does not exist."));
    QCOMPARE(boxes.shown[0].yesText, QStringLiteral("C&reate Folder"));

    // A missing source is named; declining keeps the dialog open.
    const QString gone = root.filePath(QStringLiteral("gone"));
    form.lbSrcList->addItem(gone);
    boxes.shown.clear();
    // The first answer creates the missing destination. The second declines the prompt about the
    // missing source, which also leaves the dialog open.
    boxes.answers = {true, false};
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QVERIFY(QFileInfo(missing).isDir());  // created on "Create Folder"
    QVERIFY(form.isVisible());
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown[1].text, QStringLiteral("A backup source does not exist."));
    // The missing source comes first in the informative text, followed by a newline.
    QVERIFY(boxes.shown[1].informative.startsWith(gone + QLatin1Char('\n')));
    // Saving anyway closes it.
    boxes.answers = {true};
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
  }

  // Counts the access keys over all visible widgets, so adding a labelled control changes the
  // expected 13.
  void accessKeysAreUnique() {
    TProfileForm form(nullptr, nullptr, nullptr);
    form.show();
    const TAccessKeys keys = AccessKeysOf(&form);
    QVERIFY2(keys.Duplicates().isEmpty(), qPrintable(keys.Duplicates().join(QStringLiteral("; "))));
    QCOMPARE(keys.Count(), 13);
  }

  // The dialog opens at 582x513, while its minimum size hint must stay within 582x500 so it still
  // fits a smaller screen.
  void defaultsAndCancel() {
    TProfileForm form(nullptr, nullptr, nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("Create Backup Profile"));
    QCOMPARE(form.size(), QSize(582, 513));
    QVERIFY(form.minimumSizeHint().width() <= 582 && form.minimumSizeHint().height() <= 500);
    QCOMPARE(form.cmbMethod->currentText(), QStringLiteral("Incremental"));
    QCOMPARE(form.cmbCompressionLevel->currentText(), QStringLiteral("Normal"));
    QCOMPARE(form.txtExtraSpace->value(), 1);
    QCOMPARE(form.txtExtraSpace->minimum(), 1);
    QCOMPARE(form.txtExtraSpace->maximum(), 65536);
    QCOMPARE(form.btnClose->text(), QStringLiteral("&Cancel"));
    form.show();
    QTest::mouseClick(form.btnClose, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Rejected));
  }

  // Three folders and three files are scripted. In each group the second is an ASCII case variant
  // of the first and is refused with a warning, while the non-ASCII letters are kept as distinct
  // paths.
  void addingSourcesRefusesDuplicatesIgnoringAsciiCase() {
    TRecordingMessageBox boxes;
    TScriptedPicker picker;
    TProfileForm form(nullptr, nullptr, nullptr);
    form.show();
    picker.folders << QStringLiteral("/data/Docs") << QStringLiteral("/DATA/docs") << QStringLiteral("/data/Ä");
    picker.files << QStringLiteral("/data/a.txt") << QStringLiteral("/data/A.TXT") << QStringLiteral("/data/ä");
    for (int i = 0; i < 3; ++i) QTest::mouseClick(form.btnAddDir, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) QTest::mouseClick(form.btnAddFile, Qt::LeftButton);
    // Only ASCII letters fold: "Ä" and "ä" are different paths.
    QCOMPARE(Lines(form.lbSrcList), QStringList({"/data/Docs", "/data/Ä", "/data/a.txt", "/data/ä"}));
    QCOMPARE(boxes.Texts(), QStringList({"/DATA/docs already exists in backup source list!",
                                         "/data/A.TXT already exists in backup source list!"}));
    QCOMPARE(boxes.shown[0].kind, TMsgDlgType::Warning);
    QCOMPARE(picker.titles.value(0), QStringLiteral("Select directory to be backuped"));
    // A cancelled picker adds nothing.
    QTest::mouseClick(form.btnAddDir, Qt::LeftButton);
    QCOMPARE(form.lbSrcList->count(), 4);
  }

  // Rows 1, 3 and 4 are selected, so removing them leaves rows 0 and 2, "/a" and "/c".
  void removeSelectedAndRemoveAll() {
    TProfileForm form(nullptr, nullptr, nullptr);
    form.show();
    for (const char* path : {"/a", "/b", "/c", "/d", "/e"}) form.lbSrcList->addItem(QString::fromLatin1(path));
    form.lbSrcList->item(1)->setSelected(true);
    form.lbSrcList->item(3)->setSelected(true);
    form.lbSrcList->item(4)->setSelected(true);
    QTest::mouseClick(form.btnRemoveSelected, Qt::LeftButton);
    QCOMPARE(Lines(form.lbSrcList), QStringList({"/a", "/c"}));
    QTest::mouseClick(form.btnRemoveAll, Qt::LeftButton);
    QCOMPARE(form.lbSrcList->count(), 0);
  }

  // The picker is expected to start at the typed folder. The second click has no scripted answer
  // and so counts as a cancel.
  void destinationButtonTakesTheChosenFolder() {
    TScriptedPicker picker;
    TProfileForm form(nullptr, nullptr, nullptr);
    form.show();
    form.txtDstDir->setText(QStringLiteral("/old"));
    picker.directories << QStringLiteral("/new/place");
    QTest::mouseClick(form.btnMoreDir, Qt::LeftButton);
    QCOMPARE(picker.starts.value(0), QStringLiteral("/old"));
    QCOMPARE(form.txtDstDir->text(), QStringLiteral("/new/place"));
    QTest::mouseClick(form.btnMoreDir, Qt::LeftButton);  // cancelled: unchanged
    QCOMPARE(form.txtDstDir->text(), QStringLiteral("/new/place"));
  }

  void savesTheRecordFields_data() {
    // The combo index maps to the record's number. Method indexes map one to one, while level
    // indexes 0 to 3 become 0, -1, 5 and 9.
    QTest::addColumn<int>("methodIndex");
    QTest::addColumn<int>("levelIndex");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("level");
    QTest::newRow("Full/None") << 0 << 0 << 0 << 0;
    QTest::newRow("Incremental/Normal") << 1 << 1 << 1 << -1;
    QTest::newRow("Differential/High") << 2 << 2 << 2 << 5;
    QTest::newRow("Full/Max") << 0 << 3 << 0 << 9;
  }
  // The record is filled from the dialog and then loaded into a second dialog, so both directions
  // of the mapping are checked against the same numbers.
  void savesTheRecordFields() {
    QFETCH(int, methodIndex);
    QFETCH(int, levelIndex);
    QFETCH(int, method);
    QFETCH(int, level);
    TProfileForm form(nullptr, nullptr, nullptr);
    form.cmbMethod->setCurrentIndex(methodIndex);
    form.cmbCompressionLevel->setCurrentIndex(levelIndex);
    form.lbSrcList->addItems({QStringLiteral("/src/one"), QStringLiteral("/src/two")});
    form.txtDstDir->setText(QStringLiteral("/dest"));
    form.txtExtraSpace->setValue(4096);
    auto record = std::make_unique<ProfileExchange>();
    form.GetProfileExchange(*record);
    QCOMPARE(record->method, method);
    QCOMPARE(record->compressionLevel, level);
    QCOMPARE(record->sourceCount, 2);
    QCOMPARE(TakeSlot(record->sources[0]), QStringLiteral("/src/one"));
    QCOMPARE(TakeSlot(record->sources[1]), QStringLiteral("/src/two"));
    QCOMPARE(TakeSlot(record->destination), QStringLiteral("/dest"));
    QCOMPARE(record->freeSpaceMargin, 4096);

    // And back into a fresh dialog.
    TProfileForm again(nullptr, nullptr, nullptr);
    again.SetProfileExchange(QStringLiteral("name"), *record);
    QCOMPARE(again.cmbMethod->currentIndex(), methodIndex);
    QCOMPARE(again.cmbCompressionLevel->currentIndex(), levelIndex);
    QCOMPARE(Lines(again.lbSrcList), QStringList({"/src/one", "/src/two"}));
    QCOMPARE(again.txtDstDir->text(), QStringLiteral("/dest"));
    QCOMPARE(again.txtExtraSpace->value(), 4096);
    QCOMPARE(again.txtName->text(), QStringLiteral("name"));
  }

  // Method 7 and level 3 match no combo entry, so the defaults stay. The margin is clamped to the
  // spin range: 0 becomes 1 and 100000 becomes 65536.
  void loadingUnknownValuesKeepsTheDefaults() {
    auto record = std::make_unique<ProfileExchange>();
    record->method = 7;
    record->compressionLevel = 3;
    record->freeSpaceMargin = 0;
    record->sourceCount = 0;
    TProfileForm form(nullptr, nullptr, nullptr);
    form.SetProfileExchange(QStringLiteral("p"), *record);
    QCOMPARE(form.cmbMethod->currentText(), QStringLiteral("Incremental"));
    QCOMPARE(form.cmbCompressionLevel->currentText(), QStringLiteral("Normal"));
    QCOMPARE(form.txtExtraSpace->value(), 1);  // limited to the spin range
    record->freeSpaceMargin = 100000;
    record->compressionLevel = 5;
    TProfileForm high(nullptr, nullptr, nullptr);
    high.SetProfileExchange(QStringLiteral("p"), *record);
    QCOMPARE(high.cmbCompressionLevel->currentText(), QStringLiteral("High"));
    QCOMPARE(high.txtExtraSpace->value(), 65536);
  }

  // 600 sources are listed but only the first 512 fit, in list order. A 301-unit path is cut to
  // 260 units, which fills the slot without a terminator, and TakeSlot must still read it back.
  void slotsHoldAtMost512SourcesOf260Units() {
    TProfileForm form(nullptr, nullptr, nullptr);
    for (int i = 0; i < 600; ++i) form.lbSrcList->addItem(QStringLiteral("/src/%1").arg(i));
    const QString longPath = QStringLiteral("/") + QString(300, QLatin1Char('x'));
    form.lbSrcList->item(0)->setText(longPath);
    form.txtDstDir->setText(longPath.left(260));
    auto record = std::make_unique<ProfileExchange>();
    form.GetProfileExchange(*record);
    QCOMPARE(record->sourceCount, 512);
    QCOMPARE(TakeSlot(record->sources[511]), QStringLiteral("/src/511"));
    // Cut at 260 units and no terminator; a 260-unit destination fills its slot.
    QCOMPARE(TakeSlot(record->sources[0]), longPath.left(260));
    QVERIFY(record->sources[0][259] != u'\0');
    QCOMPARE(TakeSlot(record->destination), longPath.left(260));

    // Loading the truncated record back keeps the 512 sources and the 260-unit texts unchanged.
    TProfileForm loaded(nullptr, nullptr, nullptr);
    loaded.SetProfileExchange(QStringLiteral("p"), *record);
    QCOMPARE(loaded.lbSrcList->count(), 512);
    QCOMPARE(loaded.lbSrcList->item(0)->text(), longPath.left(260));
    QCOMPARE(loaded.txtDstDir->text(), longPath.left(260));
  }

  // The offsite row shows only with a tester; "Test" asks it about the
  // remote typed and shows its answer as information or error.
  void offsiteTestShowsTheAnswer() {
    // Before a tester is set, the offsite row is hidden.
    TRecordingMessageBox boxes;
    TProfileForm form(nullptr, nullptr, nullptr);
    form.show();
    QVERIFY(!form.txtOffsite->isVisible());
    QStringList asked;
    form.SetOffsiteTester([&](const QString& remote) {
      asked << remote;
      return remote == QStringLiteral("box:ok") ? TProfileForm::TOffsiteAnswer{true, QStringLiteral("answers")}
                                                : TProfileForm::TOffsiteAnswer{false, QStringLiteral("Error R52:…")};
    });
    QVERIFY(form.txtOffsite->isVisible() && form.btnTestOffsite->isVisible());
    // With the remote still empty, only a warning is shown and the tester is not called, which is
    // why asked ends with two entries.
    QTest::mouseClick(form.btnTestOffsite, Qt::LeftButton);
    // Surrounding blanks are trimmed before the tester sees the remote.
    form.txtOffsite->setText(QStringLiteral("  box:ok "));
    QTest::mouseClick(form.btnTestOffsite, Qt::LeftButton);
    form.txtOffsite->setText(QStringLiteral("box:down"));
    QTest::mouseClick(form.btnTestOffsite, Qt::LeftButton);
    QCOMPARE(asked, QStringList({"box:ok", "box:down"}));
    QCOMPARE(boxes.shown.size(), 3);
    QCOMPARE(boxes.shown[0].kind, TMsgDlgType::Warning);
    QCOMPARE(boxes.shown[1].kind, TMsgDlgType::Information);
    QCOMPARE(boxes.shown[1].text, QStringLiteral("answers"));
    QCOMPARE(boxes.shown[2].kind, TMsgDlgType::Error);
    QCOMPARE(boxes.shown[2].text, QStringLiteral("Error R52:…"));
  }
};

GUI_TEST(ProfileFormTest)
#include "ProfileFrm_test.moc"
