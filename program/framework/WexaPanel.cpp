#include "WexaPanel.h"

#include <QStyle>

TWexaPanel::TWexaPanel(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_StyledBackground, true);
  SetTransparent(false);
}

void TWexaPanel::SetTransparent(bool transparent) {
  FTransparent = transparent;
  // An opaque panel fills its background (from the palette or the skin); a
  // transparent one fills nothing, so the parent's background shows through.
  setAutoFillBackground(!transparent);
  setAttribute(Qt::WA_StyledBackground, !transparent);
  setAttribute(Qt::WA_NoSystemBackground, transparent);
  style()->unpolish(this);
  style()->polish(this);
  update();
}
