/*
 * Builds the progress panel's texts: a percentage line, an elapsed time from a span in days, a
 * duration from seconds and a byte size. The elapsed time is cut into whole days, hours and
 * minutes from rounded milliseconds. The format is walked once, character by character, and the
 * days are filled in last by replacing "%d".
 */
#include "WexaFormat.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

const char* const kElapsedTimeFormat = "\"%d day(s)\" h \"hour(s)\" n \"minute(s) \"";

QString ProgressText(unsigned percent) { return QString::asprintf("%u%% completed", percent); }

QString FormatElapsedTime(const QString& format, double spanDays) {
  // Whole milliseconds, rounded, so that 25 hours is exactly 1 day 1 hour.
  const long long totalMs = spanDays > 0 ? std::llround(spanDays * 86400000.0) : 0;
  const long long days = totalMs / 86400000;
  const long long msOfDay = totalMs % 86400000;
  const long long hours = msOfDay / 3600000;
  const long long minutes = (msOfDay % 3600000) / 60000;

  QString text;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const qsizetype end = format.indexOf(c, i + 1);
      // A quote with no closing partner runs to the end of the format, so all the rest is literal.
      const qsizetype stop = end < 0 ? format.size() : end;
      text += format.mid(i + 1, stop - i - 1);
      // Setting i to the closing quote lets the loop's ++i step past it.
      i = stop;
    } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
      text += QString::number(hours);
    } else if (c == QLatin1Char('n') || c == QLatin1Char('N')) {
      text += QString::number(minutes);
    } else {
      text += c;
    }
  }
  // Days go in only after the walk, so the "%d" sits safely inside a quoted part; e.g. 1.5 days
  // gives 129600000 ms, 1 day, 12 hours and 0 minutes.
  return text.replace(QLatin1String("%d"), QString::number(days));
}

QString FormatDuration(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  const qint64 days = seconds / 86400, hours = seconds % 86400 / 3600;
  const qint64 minutes = seconds % 3600 / 60, rest = seconds % 60;
  // Each band keeps its two largest units only: 3725 s gives "1 hour(s) 2 minute(s)", and the 5
  // seconds are dropped.
  if (seconds < 60) return QStringLiteral("%1 second(s)").arg(rest);
  if (seconds < 3600) return QStringLiteral("%1 minute(s) %2 second(s)").arg(minutes).arg(rest);
  if (days == 0) return QStringLiteral("%1 hour(s) %2 minute(s)").arg(hours).arg(minutes);
  return QStringLiteral("%1 day(s) %2 hour(s) %3 minute(s)").arg(days).arg(hours).arg(minutes);
}

QString FormatBytes(qint64 bytes) {
  // Negative sizes count as zero; the result has one decimal and base-1024 units, in the default
  // locale's number format.
  return QLocale().formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeTraditionalFormat);
}
