// Keeps windows on small screens: a window is never larger than the room its
// screen leaves it (the area free of panels, less the window frame), and
// never smaller than its layout can shrink to.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Room the window manager's frame (title bar, borders) takes around a
// window's client area, in logical pixels.
inline constexpr QSize kWindowFrame{16, 48};

// The size wanted, bounded by the room available (a screen's free area),
// but never below smallest.
QSize FittedSize(QSize wanted, QSize smallest, const QRect& available);

// Resizes a top-level window to fit its screen; a window that reaches over
// the screen's free area is moved into it.
void FitIntoScreen(QWidget* window);
