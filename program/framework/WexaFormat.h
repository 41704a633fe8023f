// Texts of the progress panel.
#pragma once

#include <QString>

// "%u%% completed" formatted with a percentage.
QString ProgressText(unsigned percent);

// The elapsed-time format: "%d day(s)" h "hour(s)" n "minute(s) ".
extern const char* const kElapsedTimeFormat;

// Formats a span given in days. The format is read like a time-of-day
// format: double-quoted parts are literal, "h" is the hour and "n" the minute
// of the span (no leading zero), every other character is kept; then "%d" is
// replaced by the whole days of the span. Negative spans count as zero.
QString FormatElapsedTime(const QString& format, double spanDays);
