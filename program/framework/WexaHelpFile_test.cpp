// The help page is found beside the program or in an installed tree.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "WexaHelpFile.h"
#include "testing/GuiTest.h"

// Each row creates some files under a fresh temporary prefix and checks which help page
// FindHelpFile picks for "<prefix>/bin/tarnwell".
class WexaHelpFileTest : public QObject {
  Q_OBJECT

  static void Touch(const QString& path) {
    // The parent folders are created first; opening the file for writing is enough to create it
    // empty.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }

 private slots:
  void findHelpFile_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("found");
    const QString beside = QStringLiteral("bin/tarnwell-help.html");
    const QString installed = QStringLiteral("share/doc/tarnwell/tarnwell-help.html");
    QTest::newRow("build folder") << QStringList{beside} << beside;
    QTest::newRow("installed tree") << QStringList{installed} << installed;
    // When both pages exist, the one beside the program is tried first and wins.
    QTest::newRow("both: beside wins") << QStringList{installed, beside} << beside;
    // With nothing present, the path beside the program still comes back, so a message can name
    // it.
    QTest::newRow("none: beside, for the message") << QStringList{} << beside;
    // Only the page named after the program counts; another program's documentation folder is not
    // looked at.
    QTest::newRow("other program's page ignored")
        << QStringList{QStringLiteral("share/doc/other/other-help.html")} << beside;
  }
  void findHelpFile() {
    QFETCH(QStringList, present);
    QFETCH(QString, found);
    // Every row gets its own temporary folder, removed when it goes out of scope, so rows never
    // see each other's files.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    for (const QString& file : present) Touch(prefix.filePath(file));
    // The program file itself need not exist; only its path is used to derive the candidates.
    QCOMPARE(FindHelpFile(prefix.filePath(QStringLiteral("bin/tarnwell"))), prefix.filePath(found));
  }
};

GUI_TEST(WexaHelpFileTest)
#include "WexaHelpFile_test.moc"
