// The one way the program shows a message box. Every form goes through
// TWexaMessageBox::Current(), so another implementation (a recorder in the
// tests) can stand in for the modal boxes of the desktop.
#pragma once

#include <QString>

class QWidget;

// The kind of a box sets its icon and caption.
enum class TMsgDlgType { Information, Warning, Error, Confirmation };

class TWexaMessageBox {
 public:
  virtual ~TWexaMessageBox() = default;

  // A modal box with a single OK button; returns when it is closed.
  virtual void Show(QWidget* parent, TMsgDlgType kind, const QString& text) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool Ask(QWidget* parent, const QString& text) = 0;

  // The implementation in use (the desktop's message boxes unless replaced).
  static TWexaMessageBox& Current();
  // Replaces the implementation; null goes back to the desktop's boxes.
  static void Install(TWexaMessageBox* box);
};

// Caption of a box of the given kind.
QString MessageCaption(TMsgDlgType kind);

// Shows modal QMessageBox dialogs.
class TWexaStdMessageBox : public TWexaMessageBox {
 public:
  void Show(QWidget* parent, TMsgDlgType kind, const QString& text) override;
  bool Ask(QWidget* parent, const QString& text) override;
};
