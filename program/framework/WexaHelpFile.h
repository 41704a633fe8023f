// Where the program finds its help page.
#pragma once

#include <QString>
#include <QStringList>

// The places the help page of a program file may be, in the order they are
// tried: beside the program (a build folder), then the documentation folder
// of an installed tree (<prefix>/bin/NAME ->
// <prefix>/share/doc/NAME/NAME-help.html).
QStringList HelpFileCandidates(const QString& programFile);

// The first candidate that exists; the first candidate when none does (so
// that a missing help page is reported with a path).
QString FindHelpFile(const QString& programFile);
