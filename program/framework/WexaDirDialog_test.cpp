// The directory-selection dialog creates a folder that does not exist yet,
// after asking.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "WexaDirDialog.h"
#include "testing/AccessKeys.h"
#include "testing/GuiTest.h"
#include "testing/Recorders.h"

// The tests drive the dialog through real clicks; they expect boxes to record each message box and
// to answer the confirmation with boxes.answer.
class WexaDirDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void accessKeysAreUnique() {
    TWexaDirDialog dialog;
    dialog.show();
    const TAccessKeys keys = AccessKeysOf(&dialog);
    QVERIFY2(keys.Duplicates().isEmpty(), qPrintable(keys.Duplicates().join(QStringLiteral("; "))));
    // Four keys: the two labels and the OK and Cancel buttons.
    QCOMPARE(keys.Count(), 4);
  }

  void existingFolderIsTakenAsIs() {
    QTemporaryDir root;
    TRecordingMessageBox boxes;
    TWexaDirDialog dialog;
    // The trailing slash must be dropped for Directory to equal the temporary path.
    dialog.SetDirectory(root.path() + QStringLiteral("/"));
    dialog.show();
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Directory(), root.path());
    QVERIFY(boxes.shown.isEmpty());
  }

  void newFolderIsCreatedOnYes() {
    QTemporaryDir root;
    const QString wanted = root.path() + QStringLiteral("/new/deeper");
    TRecordingMessageBox boxes;
    TWexaDirDialog dialog;
    dialog.SetDirectory(wanted);
    dialog.show();
    // On refusal the dialog must stay open, nothing may be created, and the first box must be a
    // confirmation.
    boxes.answer = false;
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY(!QDir(wanted).exists());
    QCOMPARE(boxes.shown.value(0).kind, TMsgDlgType::Confirmation);

    boxes.answer = true;
    // Agreeing the second time creates both missing levels at once.
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QDir(wanted).exists());
    QCOMPARE(dialog.Directory(), wanted);
  }

  void uncreatableFolderShowsAnError() {
    QTemporaryDir root;
    // A plain file where a folder is needed makes mkpath fail.
    QFile blocker(root.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TRecordingMessageBox boxes;
    TWexaDirDialog dialog;
    dialog.SetDirectory(blocker.fileName() + QStringLiteral("/sub"));
    dialog.show();
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    // Two boxes are expected: the confirmation, then the error.
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown[1].kind, TMsgDlgType::Error);
  }
};

GUI_TEST(WexaDirDialogTest)
#include "WexaDirDialog_test.moc"
