// The restore options dialog: time point choice, destination, validation.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "RestoreFrm.h"
#include "testing/AccessKeys.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

// Drives the restore dialog without Browse, so only whole time points and the folder choice are
// covered.
class RestoreFormTest : public QObject {
  Q_OBJECT
 private slots:
  // The time point is checked first even though a folder is typed. A whitespace-only folder is
  // then refused. "/restore/" is accepted and returned with its one trailing slash dropped.
  void validationInOrder() {
    TRecordingMessageBox boxes;
    TRestoreForm form(nullptr, nullptr, nullptr);
    form.lbTimeList->addItems({QStringLiteral("first"), QStringLiteral("second")});
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Restore Options"));
    QCOMPARE(form.width(), 600);
    form.txtDstDir->setText(QStringLiteral("/restore"));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);  // no time point, although a folder is given
    form.lbTimeList->item(1)->setSelected(true);
    form.txtDstDir->setText(QStringLiteral(" \t"));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList({"Please select the time point to be restored!",
                                         "Restore destination directory is empty!"}));
    QCOMPARE(boxes.shown[1].kind, TMsgDlgType::Error);
    QVERIFY(form.isVisible());
    form.txtDstDir->setText(QStringLiteral("/restore/"));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.TimePointIndex(), 1);
    QCOMPARE(form.Destination(), QStringLiteral("/restore"));  // one trailing separator removed
  }

  // The tree's filter and Versions button count towards the seven keys, so their letters must not
  // clash with the dialog's own.
  void accessKeysAreUnique() {
    TRestoreForm form(nullptr, nullptr, nullptr);
    form.show();
    const TAccessKeys keys = AccessKeysOf(&form);
    QVERIFY2(keys.Duplicates().isEmpty(), qPrintable(keys.Duplicates().join(QStringLiteral("; "))));
    QCOMPARE(keys.Count(), 7);  // with the tree's filter and Versions...
  }

  // Ticking the box disables the folder field and button but keeps their text, and an accepted
  // dialog then reports an empty destination with no message shown.
  void originalLocationsTurnsTheFolderOff() {
    TRecordingMessageBox boxes;
    TRestoreForm form(nullptr, nullptr, nullptr);
    form.lbTimeList->addItem(QStringLiteral("only"));
    form.show();
    QVERIFY(form.txtDstDir->isEnabled());
    QVERIFY(!form.chkRestoreToOriginalDir->isChecked());
    form.txtDstDir->setText(QStringLiteral("/somewhere"));
    Tick(form.chkRestoreToOriginalDir);
    QVERIFY(!form.txtDstDir->isEnabled());
    QVERIFY(!form.btnMoreDir->isEnabled());
    QCOMPARE(form.txtDstDir->text(), QStringLiteral("/somewhere"));
    form.lbTimeList->item(0)->setSelected(true);
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.Destination(), QString());
    QVERIFY(boxes.shown.isEmpty());
  }

  void destinationTextIsPassedAsTyped_data() {
    // Only one trailing slash is removed, blanks are passed through untouched, and "/" survives
    // unchanged.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("passed");
    QTest::newRow("plain") << "/r" << "/r";
    QTest::newRow("one trailing separator") << "/r/" << "/r";
    QTest::newRow("only one removed") << "/r//" << "/r/";
    QTest::newRow("blanks kept") << " /r " << " /r ";
    // The root folder stays the root folder: an empty text would mean the
    // original locations.
    QTest::newRow("root") << "/" << "/";
  }
  // Destination is read without showing the dialog or pressing OK, so only the text handling is
  // tested.
  void destinationTextIsPassedAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, passed);
    TRestoreForm form(nullptr, nullptr, nullptr);
    form.txtDstDir->setText(typed);
    QCOMPARE(form.Destination(), passed);
  }

  // The scripted folder replaces the empty field text.
  void browseFillsTheFolder() {
    TScriptedPicker picker;
    TRestoreForm form(nullptr, nullptr, nullptr);
    form.show();
    picker.directories << QStringLiteral("/chosen");
    QTest::mouseClick(form.btnMoreDir, Qt::LeftButton);
    QCOMPARE(form.txtDstDir->text(), QStringLiteral("/chosen"));
  }
};

GUI_TEST(RestoreFormTest)
#include "RestoreFrm_test.moc"
