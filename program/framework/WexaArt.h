// The product's artwork, drawn in code: the program icon and the header banner.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program icon at one size (a square pixmap with a transparent corner).
QPixmap DrawIconPixmap(int size);
// The program icon at the usual sizes.
QIcon ProgramIcon();
// The header banner: the icon, the product title and a tag line, on a
// transparent background (the header band shows through).
QPixmap DrawBanner(const QString& title, const QString& tagLine, int width, int height);
