// Small text rules shared by the forms.
#pragma once

#include <QString>

// The text without leading and trailing blanks and control characters
// (every code unit up to U+0020).
QString TrimBlanks(const QString& text);

// Equal when the texts differ at most in the case of the ASCII letters A-Z.
bool SameTextAscii(const QString& a, const QString& b);
