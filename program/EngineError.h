// An engine error text taken apart for the user: what failed, the path it
// failed on and the cause, with the engine's own text kept whole.
#pragma once

#include <QString>

struct TEngineError {
  QString code;   // "R02", empty when the text carries none
  QString what;   // "Fail to create destination file."
  QString path;   // "/mnt/backup/Docs_full_c1_s1.twa", empty when none is named
  QString cause;  // "It does not exist.", empty when the text gives none
  QString text;   // the engine's text, unchanged
};

// Reads an engine text such as
//   "Error R02:Fail to create destination file. /b/x.twa was not found."
// Texts it does not recognise come back whole in `what`.
TEngineError ParseEngineError(const QString& text);
