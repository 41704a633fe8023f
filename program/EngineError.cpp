/*
 * Splits an engine error text into code, what failed, path and cause. A leading "Error" or
 * "Warning" prefix with a letter-and-digits code is cut off first. The body is then tried against
 * each known file-error sentence in table order. Failing those, it is tried against a trailing
 * path after a period or colon; otherwise the whole body becomes what.
 */
#include "EngineError.h"

#include <QRegularExpression>

namespace {

// The engine's file-error sentences (the path in place of %1) and what each
// means in plain words.
struct TCause {
  const char* sentence;
  const char* meaning;
};
const TCause kCauses[] = {
    {"%1 was not found.", "It does not exist."},
    {"%1 contains an incorrect path.", "The path is not valid."},
    {"Could not open %1 because there are too many open files.", "Too many files are open."},
    {"Access to %1 was denied.", "Permission denied."},
    {"An incorrect file handle was associated with %1.", "The file could not be used."},
    {"Could not create %1 because the directory is full.", "The folder is full."},
    {"Seek failed on %1", "The file could not be read at the needed place."},
    {"Encountered a hardware I/O error while accessing %1.", "The device reported an input/output error."},
    {"Encountered a sharing violation while accessing %1.", "Another program or another run is using it."},
    {"Encountered a locking violation while accessing %1.", "Another program or another run holds a lock on it."},
    {"Disk full while accessing %1.", "The disk is full."},
    {"Attempted to access %1 past its end.", "The file ends early (it may be damaged)."},
    {"An unknown error occurred while accessing %1.", "An unknown error occurred."},
};

QString Trimmed(const QString& text) { return text.trimmed(); }

}  // namespace

TEngineError ParseEngineError(const QString& text) {
  TEngineError error;
  error.text = text;
  // "Error R02:Fail to..." captures R02 and the body starts at "Fail"; text without the prefix
  // keeps an empty code and is parsed whole.
  static const QRegularExpression prefix(QStringLiteral("^\\s*(?:Error|Warning)\\s+([A-Z]\\d+)\\s*:\\s*"));
  QString body = text;
  const QRegularExpressionMatch code = prefix.match(text);
  if (code.hasMatch()) {
    error.code = code.captured(1);
    body = text.mid(code.capturedEnd());
  }
  for (const TCause& cause : kCauses) {
    const QString sentence = QString::fromLatin1(cause.sentence);
    const qsizetype at = sentence.indexOf(QLatin1String("%1"));
    // For "Access to %1 was denied." the pattern becomes ^(.*?)\s*Access to (/.+) was denied\.\s*$
    // — a path must begin with a slash to match, and blanks inside it are kept.
    const QString pattern = QStringLiteral("^(.*?)\\s*") + QRegularExpression::escape(sentence.left(at)) +
                            QStringLiteral("(/.+)") + QRegularExpression::escape(sentence.mid(at + 2)) +
                            QStringLiteral("\\s*$");
    const QRegularExpressionMatch match = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(body);
    // The first sentence that matches, in table order, decides the cause.
    if (!match.hasMatch()) continue;
    // "Fail to open file.Access to /x/a b.txt was denied." gives what "Fail to open file." and
    // path "/x/a b.txt".
    error.what = Trimmed(match.captured(1));
    error.path = Trimmed(match.captured(2));
    error.cause = QString::fromLatin1(cause.meaning);
    // A sentence standing alone leaves the leading group empty, so a general wording takes its
    // place.
    if (error.what.isEmpty()) error.what = QStringLiteral("A file operation failed.");
    return error;
  }
  // No known cause: a path may still follow the sentence ("...: /x" or "... /x").
  static const QRegularExpression trailingPath(QStringLiteral("^(.*?[.:])\\s+(/.*?)\\.?\\s*$"),
                                               QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch path = trailingPath.match(body);
  if (path.hasMatch()) {
    error.what = Trimmed(path.captured(1));
    // "Fail to get file or directory size: /data/gone" gives a what ending in a colon, which
    // becomes a period, and the path /data/gone.
    if (error.what.endsWith(QLatin1Char(':'))) error.what.chop(1), error.what += QLatin1Char('.');
    error.path = Trimmed(path.captured(2));
  } else {
    // Neither a known sentence nor a trailing path: the trimmed body is all there is.
    error.what = Trimmed(body);
  }
  return error;
}
