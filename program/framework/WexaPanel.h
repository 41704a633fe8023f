// A panel that either paints its own background and frame (the default) or
// is transparent and lets its parent show through.
#pragma once

#include <QFrame>

class TWexaPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool Transparent READ GetTransparent WRITE SetTransparent)
 public:
  explicit TWexaPanel(QWidget* parent = nullptr);

  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool transparent);

 private:
  bool FTransparent = false;
};
