// Texts of the progress panel.
#include "WexaFormat.h"
#include "testing/GuiTest.h"

class WexaFormatTest : public QObject {
  Q_OBJECT
 private slots:
  void elapsedTime_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 day(s) 0 hour(s) 0 minute(s) ";
    QTest::newRow("1d 2h 5m") << (1.0 + 2.0 / 24 + 5.0 / 1440) << "1 day(s) 2 hour(s) 5 minute(s) ";
    QTest::newRow("25 hours") << 25.0 / 24 << "1 day(s) 1 hour(s) 0 minute(s) ";
    QTest::newRow("59 seconds") << 59.0 / 86400 << "0 day(s) 0 hour(s) 0 minute(s) ";
    QTest::newRow("23h 59m") << (23.0 / 24 + 59.0 / 1440) << "0 day(s) 23 hour(s) 59 minute(s) ";
    QTest::newRow("12 days") << 12.0 << "12 day(s) 0 hour(s) 0 minute(s) ";
    QTest::newRow("negative") << -0.5 << "0 day(s) 0 hour(s) 0 minute(s) ";
  }
  void elapsedTime() {
    QFETCH(double, days);
    QFETCH(QString, text);
    QCOMPARE(FormatElapsedTime(QString::fromLatin1(kElapsedTimeFormat), days), text);
  }

  void progressText() {
    QCOMPARE(ProgressText(0), QStringLiteral("0% completed"));
    QCOMPARE(ProgressText(100), QStringLiteral("100% completed"));
  }
};

GUI_TEST(WexaFormatTest)
#include "WexaFormat_test.moc"
