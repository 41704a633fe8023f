/*
 * Works out where a program's help page may lie and picks the first place that exists.
 */
#include "WexaHelpFile.h"

#include <QDir>
#include <QFileInfo>

QStringList HelpFileCandidates(const QString& programFile) {
  const QFileInfo program(programFile);
  const QString name = program.completeBaseName();
  const QString page = name + QStringLiteral("-help.html");
  const QDir folder = program.absoluteDir();
  return {folder.filePath(page),
          QDir::cleanPath(folder.filePath(QStringLiteral("../share/doc/") + name + QLatin1Char('/') + page))};
}

QString FindHelpFile(const QString& programFile) {
  const QStringList candidates = HelpFileCandidates(programFile);
  for (const QString& candidate : candidates)
    if (QFileInfo(candidate).isFile()) return candidate;
  // The candidate list always has two entries, so front() always has an element to return.
  return candidates.front();
}
