// Texts of the progress panel.
#include "WexaFormat.h"
#include "testing/GuiTest.h"

// Data-driven QtTest cases: each _data slot adds rows that the slot of the same name fetches by
// column name.
class WexaFormatTest : public QObject {
  Q_OBJECT
 private slots:
  void elapsedTime_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 day(s) 0 hour(s) 0 minute(s) ";
    QTest::newRow("1d 2h 5m") << (1.0 + 2.0 / 24 + 5.0 / 1440) << "1 day(s) 2 hour(s) 5 minute(s) ";
    // 25/24 is not exact as a double, but rounding to whole milliseconds gives exactly 90000000
    // ms, that is 1 day 1 hour.
    QTest::newRow("25 hours") << 25.0 / 24 << "1 day(s) 1 hour(s) 0 minute(s) ";
    // 59000 ms is below one minute, so the minute count truncates to 0.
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

  void duration_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 second(s)";
    QTest::newRow("40 s") << qint64(40) << "40 second(s)";
    QTest::newRow("one minute") << qint64(60) << "1 minute(s) 0 second(s)";
    QTest::newRow("just below an hour") << qint64(3599) << "59 minute(s) 59 second(s)";
    QTest::newRow("one hour") << qint64(3600) << "1 hour(s) 0 minute(s)";
    // From a day on, the seconds are dropped, so 25 hours 59 seconds shows no trace of the 59.
    QTest::newRow("25 hours") << qint64(25 * 3600 + 59) << "1 day(s) 1 hour(s) 0 minute(s)";
    QTest::newRow("negative") << qint64(-5) << "0 second(s)";
  }
  void duration() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatDuration(seconds), text);
  }

  void bytes() {
    // The C locale fixes the decimal separator and the unit names, so the expected strings hold on
    // any machine.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(FormatBytes(0), QStringLiteral("0 bytes"));
    // 1536 KiB is 1.5 in base 1024 with one decimal.
    QCOMPARE(FormatBytes(1536 * 1024), QStringLiteral("1.5 MB"));
    QCOMPARE(FormatBytes(-3), QStringLiteral("0 bytes"));
  }

  void progressText() {
    QCOMPARE(ProgressText(0), QStringLiteral("0% completed"));
    QCOMPARE(ProgressText(100), QStringLiteral("100% completed"));
  }
};

// The generated moc file is included after this because the Q_OBJECT class is declared in this
// source file.
GUI_TEST(WexaFormatTest)
#include "WexaFormat_test.moc"
