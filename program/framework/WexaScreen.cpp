/*
 * Keeps windows inside the free area of their screen. FittedSize does the size arithmetic.
 * FitIntoScreen applies that size to a window and then shifts an already placed window so its
 * whole frame lies inside the area.
 */
#include "WexaScreen.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

QSize FittedSize(QSize wanted, QSize smallest, const QRect& available) {
  const QSize room = available.size() - kWindowFrame;
  // For example, with wanted 1200x900, a free area of 1280x800 and smallest 600x400, the room is
  // 1264x752 and the result is 1200x752.
  return wanted.boundedTo(room).expandedTo(smallest);
}

void FitIntoScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize smallest = window->minimumSize().expandedTo(window->minimumSizeHint());
  const QSize fitted = FittedSize(window->size(), smallest, available);
  if (fitted != window->size()) window->resize(fitted);
  // A hidden window that was never moved is still to be placed by the window manager, so only its
  // size is fixed here.
  if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)) return;
  // Where the window was placed (restored geometry): frame and all inside.
  QRect frame(window->pos(), fitted + kWindowFrame);
  if (available.contains(frame)) return;
  frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
  frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
  window->move(frame.topLeft());
}
