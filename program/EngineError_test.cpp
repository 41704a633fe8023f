// Engine error texts taken apart into what failed, the path and the cause.
#include "EngineError.h"
#include "testing/GuiTest.h"

// Data-driven check of ParseEngineError: parts_data lists texts with their expected code, what,
// path and cause, and parts runs each row.
class EngineErrorTest : public QObject {
  Q_OBJECT
 private slots:
  void parts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("cause");
    QTest::newRow("not found") << "Error R02:Fail to create destination file. /b/Docs_full_c1_s1.twa was not found."
                               << "R02" << "Fail to create destination file." << "/b/Docs_full_c1_s1.twa"
                               << "It does not exist.";
    // The path holds blanks, so it must be taken whole between "Access to" and the end of the
    // sentence.
    QTest::newRow("denied, blanks in the path")
        << "Error R08:Fail to open file.Access to /home/me/My Files/a b.txt was denied."
        << "R08" << "Fail to open file." << "/home/me/My Files/a b.txt" << "Permission denied.";
    QTest::newRow("disk full") << "Error R11:Fail to deflate target file. Disk full while accessing /mnt/x.twa."
                               << "R11" << "Fail to deflate target file." << "/mnt/x.twa" << "The disk is full.";
    // No known cause follows the path, so the trailing-path fallback is used and its colon becomes
    // a period.
    QTest::newRow("a path after a colon") << "Error R37:Fail to get file or directory size: /data/gone"
                                          << "R37" << "Fail to get file or directory size." << "/data/gone" << "";
    QTest::newRow("no path") << "Error R28:Fail to find backup source." << "R28" << "Fail to find backup source."
                             << "" << "";
    // Without the Error prefix or a path, code stays empty and the whole text comes back as what.
    QTest::newRow("not an engine text") << "Something odd" << "" << "Something odd" << "" << "";
  }
  void parts() {
    QFETCH(QString, text);
    const TEngineError error = ParseEngineError(text);
    QTEST(error.code, "code");
    QTEST(error.what, "what");
    QTEST(error.path, "path");
    QTEST(error.cause, "cause");
    // The original text is kept unchanged in every case.
    QCOMPARE(error.text, text);
  }
};

GUI_TEST(EngineErrorTest)
#include "EngineError_test.moc"
