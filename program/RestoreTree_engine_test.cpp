// The restore tree and the versions dialog against the real engine: a chain
// of two time points made through the library, browsed lazily, filtered,
// checked, and the versions of a changed file.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "MainFrm.h"
#include "RestoreFrm.h"
#include "RestoreTree.h"
#include "VersionsFrm.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

namespace {

// Creates the parent folders first and fails the test unless every byte was written.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Compares column 0, which below the roots holds the plain name; null when there is no such child.
QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name) {
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == name) return parent->child(i);
  return nullptr;
}

// An unreadable file reads as empty, so the comparison fails instead of the test stopping.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below root, relative to it.
QStringList Tree(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
  found.sort();
  return found;
}

}  // namespace

class RestoreTreeEngineTest : public QObject {
  Q_OBJECT

  PellumFunctions engine;
  QTemporaryDir work;
  // Index 0 is the first backup, index 1 the second, after a.txt changed.
  QStringList sets;  // set file of each time point

  QString Path(const QString& relative) const { return work.path() + QStringLiteral("/") + relative; }

  // Expects RunBackup to return 1 with a callback that ignores every message. It then takes the
  // last listed time point as the one just made.
  void Backup() {
    QVERIFY(engine.RunBackup(u"Tree", [](int32_t, void*, void*) -> int32_t { return 0; }, nullptr) == 1);
    auto paths = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    auto times = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
    const int count = engine.ListTimePoints(u"Tree", paths.get(), times.get());
    QVERIFY(count > 0);
    sets << TakeSlot(paths[count - 1]);
  }

 private slots:
  void initTestCase() {
    QString problem;
    // Binds the base entry points and then the further ones; each failure message names what is
    // missing.
    QVERIFY2(BindEngine(engine, PellumProcAddress, problem), qPrintable(problem));
    std::string missing;
    QVERIFY2(engine.BindFurther(missing), missing.c_str());
    // Three files in two folder levels below the single source, so the tree has something to list
    // lazily.
    Write(Path("src/docs/a.txt"), "first");
    Write(Path("src/docs/deep/b.txt"), "b");
    Write(Path("src/notes.txt"), "notes");
    auto record = std::make_unique<ProfileExchange>();
    record->method = PELLUM_METHOD_INCREMENTAL;
    record->sourceCount = 1;
    PutSlot(record->sources[0], Path("src"));
    PutSlot(record->destination, Path("sets"));
    record->compressionLevel = -1;
    record->freeSpaceMargin = 1;
    QDir().mkpath(Path("sets"));
    QVERIFY(engine.SaveProfile(u"Tree", record.get()));
    // Two backups with a.txt changed from "first" to "second" in between, so a.txt has two
    // contents and the other files one.
    Backup();
    Write(Path("src/docs/a.txt"), "second");
    Backup();
  }

  // Gives every file below the work folder owner read and write permission before QTemporaryDir
  // removes it.
  void cleanupTestCase() {
    QDirIterator it(work.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner);
  }

  void treeListsOneLevelAtATimeAndChecksFolders() {
    TRestoreTree tree;
    tree.SetProfile(&engine, QStringLiteral("Tree"));
    tree.ShowTimePoint(sets[1]);
    tree.show();
    QCOMPARE(tree.tvItems->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.tvItems->topLevelItem(0);
    QCOMPARE(root->text(0), Path("src"));
    // The root is labelled with its full path.
    QCOMPARE(root->childCount(), 0);  // nothing below is listed before it is opened
    QVERIFY(tree.WholeTimePoint());
    root->setExpanded(true);
    // Expanding runs the lazy listing: docs and notes.txt.
    QCOMPARE(root->childCount(), 2);
    QTreeWidgetItem* docs = Child(root, QStringLiteral("docs"));
    QVERIFY(docs);
    QCOMPARE(docs->checkState(0), Qt::Checked);  // children take their folder's state
    docs->setExpanded(true);
    QCOMPARE(docs->childCount(), 2);

    // Unchecking docs/deep leaves docs partly checked: the rest is chosen item by item.
    Child(docs, QStringLiteral("deep"))->setCheckState(0, Qt::Unchecked);
    // Auto-tristate carries the partial state from docs up to the root.
    QCOMPARE(root->checkState(0), Qt::PartiallyChecked);
    QVERIFY(!tree.WholeTimePoint());
    // The partial folders are walked, and the checked a.txt and notes.txt are listed by
    // themselves.
    QCOMPARE(tree.CheckedPaths(), QStringList({Path("src/docs/a.txt"), Path("src/notes.txt")}));

    // Versions... only on a file.
    tree.tvItems->setCurrentItem(docs);
    // A folder as the current item disables the button.
    QVERIFY(!tree.btnVersions->isEnabled());
    tree.tvItems->setCurrentItem(Child(docs, QStringLiteral("a.txt")));
    QVERIFY(tree.btnVersions->isEnabled());
    QCOMPARE(tree.CurrentFile(), Path("src/docs/a.txt"));
  }

  void filterSearchesTheWholePoint() {
    TRestoreTree tree;
    tree.SetProfile(&engine, QStringLiteral("Tree"));
    tree.ShowTimePoint(sets[0]);
    tree.show();
    // Upper case still finds b.txt because the filter ignores case, and a.txt does not contain
    // "b.tx".
    QTest::keyClicks(tree.txtFilter, QStringLiteral("B.TX"));
    QTest::keyClick(tree.txtFilter, Qt::Key_Return);
    QVERIFY(tree.tvMatches->isVisible());
    QCOMPARE(tree.tvMatches->topLevelItemCount(), 1);
    QCOMPARE(tree.tvMatches->topLevelItem(0)->text(0), Path("src/docs/deep/b.txt"));
    // Matches start unchecked, so nothing is chosen yet.
    QVERIFY(tree.CheckedPaths().isEmpty());
    tree.tvMatches->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(tree.CheckedPaths(), QStringList({Path("src/docs/deep/b.txt")}));
    // In the filtered view the whole point is never reported.
    QVERIFY(!tree.WholeTimePoint());
    // Clearing the text fires textChanged, which switches back to the tree with its check marks
    // kept.
    tree.txtFilter->clear();  // back to the tree
    QVERIFY(tree.tvItems->isVisible());
    QVERIFY(tree.WholeTimePoint());
  }

  void versionsListEachContentAndRestoreOneToAFolder() {
    TRecordingMessageBox boxes;
    TScriptedPicker picker;
    TVersionsForm form(nullptr, nullptr, nullptr);
    QVERIFY(form.ShowVersions(engine, QStringLiteral("Tree"), Path("src/docs/a.txt")));
    // Two contents of a.txt, numbered 1 and 2 in backup order.
    QCOMPARE(form.lvVersions->topLevelItemCount(), 2);
    QCOMPARE(form.lvVersions->topLevelItem(0)->text(0), QStringLiteral("1"));
    QCOMPARE(form.lvVersions->topLevelItem(1)->text(0), QStringLiteral("2"));
    QCOMPARE(form.lvVersions->topLevelItem(0)->text(4),
             QStringLiteral("a7937b64b8caa58f03721bb6bacf5c78cb235febe0e70b1b84cd99541461a08e"));  // SHA-256 of "first"
    form.show();
    form.lvVersions->setCurrentItem(form.lvVersions->topLevelItem(0));
    // The scripted picker answers the folder dialog opened by the "Restore to" button.
    picker.directories << Path("out");
    QTest::mouseClick(form.btnRestoreTo, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Version 1 belongs to the first time point.
    QCOMPARE(form.ChosenSetPath(), sets[0]);
    QCOMPARE(form.ChosenPath(), Path("src/docs/a.txt"));
    QCOMPARE(form.ChosenFolder(), Path("out"));

    // A path in no time point makes ShowVersions fail and puts the engine's error in the path
    // label.
    QVERIFY(!form.ShowVersions(engine, QStringLiteral("Tree"), Path("src/never.txt")));
    QVERIFY(form.labPath->text().contains(QStringLiteral("Error R48:")));
  }

  // The main window restores what the dialog's tree has checked, and a
  // version chosen in "Versions...", through the same worker and progress.
  void mainWindowRestoresTheCheckedItemsAndAVersion() {
    TRecordingMessageBox boxes;
    TScriptedPicker picker;
    TMainForm window(engine);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The profile saved in initTestCase must appear exactly once in the list.
    const auto profile = window.lbProfileList->findItems(QStringLiteral("Tree"), Qt::MatchExactly);
    QCOMPARE(profile.size(), 1);
    window.lbProfileList->setCurrentItem(profile.first());
    profile.first()->setSelected(true);

    // The handler is registered before the click that opens the modal restore dialog.
    OnModal<TRestoreForm>([&](TRestoreForm* dialog) {
      dialog->lbTimeList->setCurrentRow(0);
      dialog->lbTimeList->item(0)->setSelected(true);
      QTreeWidgetItem* root = dialog->tvRestoreTree->tvItems->topLevelItem(0);
      QVERIFY(root);
      root->setExpanded(true);
      // Unchecking the root clears everything already listed below it; then notes.txt alone is
      // checked again.
      root->setCheckState(0, Qt::Unchecked);
      Child(root, QStringLiteral("notes.txt"))->setCheckState(0, Qt::Checked);
      dialog->txtDstDir->setText(Path("picked"));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    // The destination folder must exist before the restore runs.
    QDir().mkpath(Path("picked"));
    QTest::mouseClick(window.btnRestore, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList({"Restore completes successfully!"}));
    // Only notes.txt comes back, below a src folder inside the destination.
    QCOMPARE(Tree(Path("picked")), QStringList({"src", "src/notes.txt"}));
    QCOMPARE(window.Gauge->value(), 100);

    // Cleared so the next comparison sees only the second restore's message box.
    boxes.shown.clear();
    picker.directories << Path("version");
    QDir().mkpath(Path("version"));
    OnModal<TRestoreForm>([&](TRestoreForm* dialog) {
      // The second time point, whose a.txt holds "second".
      dialog->lbTimeList->setCurrentRow(1);
      dialog->lbTimeList->item(1)->setSelected(true);
      QTreeWidgetItem* root = dialog->tvRestoreTree->tvItems->topLevelItem(0);
      root->setExpanded(true);
      QTreeWidgetItem* docs = Child(root, QStringLiteral("docs"));
      docs->setExpanded(true);
      dialog->tvRestoreTree->tvItems->setCurrentItem(Child(docs, QStringLiteral("a.txt")));
      // Registered before the click on Versions... below, which opens that dialog.
      OnModal<TVersionsForm>([](TVersionsForm* versions) {
        QCOMPARE(versions->lvVersions->topLevelItemCount(), 2);
        versions->lvVersions->setCurrentItem(versions->lvVersions->topLevelItem(0));  // the first content
        QTest::mouseClick(versions->btnRestoreTo, Qt::LeftButton);
      });
      QTest::mouseClick(dialog->tvRestoreTree->btnVersions, Qt::LeftButton);
    });
    QTest::mouseClick(window.btnRestore, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList({"Restore completes successfully!"}));
    QCOMPARE(Tree(Path("version")), QStringList({"src", "src/docs", "src/docs/a.txt"}));
    // The first content comes back even though the tree showed the second time point.
    QCOMPARE(Read(Path("version/src/docs/a.txt")), QByteArray("first"));
  }
};

GUI_TEST(RestoreTreeEngineTest)
#include "RestoreTree_engine_test.moc"
