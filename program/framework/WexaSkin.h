// Skins: style sheets kept inside the program (compressed resources), and the
// switch between the two looks of a start/stop button.
#pragma once

#include <QPalette>
#include <QString>

class QWidget;

struct TWexaSkin {
  QString Name;
  QString StyleSheet;
};

// The skin of the main window and all controls; under a dark palette (the
// program's own or the desktop's) it carries the light variants of its
// text colours.
const TWexaSkin& MainSkin();
// The style sheet of a skin by name ("main", "dialog"), for a light or a
// dark palette.
QString SkinStyleSheet(const QString& name, bool dark);
// Whether a palette is dark: light text on dark windows.
bool IsDarkPalette(const QPalette& palette);
// The skin of dialog frames (applied on top of the main skin).
const TWexaSkin& DialogSkin();

// Gives a widget the look of a skin element ("startbutton", "stopbutton",
// "maintabbutton") and repaints it.
void SetSkinElement(QWidget* widget, const char* element);
QString SkinElement(const QWidget* widget);

// The colour scheme of the whole program: "dark" gives the Fusion style a
// dark palette; anything else keeps the platform's own colours.
void ApplyColorScheme(const QString& scheme);
// The palette of the dark scheme.
QPalette DarkPalette();
