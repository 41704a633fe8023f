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

// A duration for the progress panel: seconds below an hour ("40 second(s)",
// "12 minute(s) 5 second(s)"), then hours and minutes ("2 hour(s) 5 minute(s)"),
// then days ("1 day(s) 1 hour(s) 0 minute(s)"). Negative counts as zero.
QString FormatDuration(qint64 seconds);

// A size in bytes as the user reads it ("1.5 MB", base 1024).
QString FormatBytes(qint64 bytes);
