// The one way the program shows a message box. Every form goes through
// TWexaMessageBox::Current(), so another implementation (a recorder in the
// tests) can stand in for the modal boxes of the desktop.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// The kind of a box sets its icon and caption.
enum class TMsgDlgType { Information, Warning, Error, Confirmation };

// What one box says: its main text, a second paragraph (the path and the
// cause of an error, what a question means), and details hidden behind a
// button (the engine's own text).
struct TMessage {
  TMsgDlgType kind = TMsgDlgType::Information;
  QString text;
  QString informative;
  QString details;
};

// A question with two answers; the second (the safe one) is the default.
struct TQuestion {
  QString text;
  QString informative;
  QString yesText;  // e.g. "&Remove"
  QString noText;   // e.g. "&Cancel"
};

class TWexaMessageBox {
 public:
  virtual ~TWexaMessageBox() = default;

  // A modal box with a single OK button; returns when it is closed.
  virtual void Show(QWidget* parent, const TMessage& message) = 0;
  void Show(QWidget* parent, TMsgDlgType kind, const QString& text) { Show(parent, TMessage{kind, text, {}, {}}); }
  // A modal question; true for the first answer.
  virtual bool Ask(QWidget* parent, const TQuestion& question) = 0;
  // A Yes/No question, Yes the default.
  bool Ask(QWidget* parent, const QString& text) {
    return Ask(parent, TQuestion{text, {}, QStringLiteral("&Yes"), QStringLiteral("&No")});
  }
  // A modal question answered with a line of text, offered filled with
  // `text`; the text typed for the first answer, a null text for the second.
  virtual QString AskText(QWidget* parent, const TQuestion& question, const QString& text) = 0;

  // The implementation in use (the desktop's message boxes unless replaced).
  static TWexaMessageBox& Current();
  // Replaces the implementation; null goes back to the desktop's boxes.
  static void Install(TWexaMessageBox* box);
};

// Caption of a box of the given kind.
QString MessageCaption(TMsgDlgType kind);

// Widens a box so the window manager's title bar shows its whole caption
// (with the program's name Qt adds) and a path in its second paragraph
// stays on one line where a box of reasonable width allows it.
void WidenMessageBox(QMessageBox& box);

// Shows modal QMessageBox dialogs.
class TWexaStdMessageBox : public TWexaMessageBox {
 public:
  using TWexaMessageBox::Ask;
  using TWexaMessageBox::Show;
  void Show(QWidget* parent, const TMessage& message) override;
  bool Ask(QWidget* parent, const TQuestion& question) override;
  QString AskText(QWidget* parent, const TQuestion& question, const QString& text) override;
};
