// Stand-ins for the message boxes and the pickers: they record what the
// program showed and answer from what the test prepared.
#pragma once

#include <QList>
#include <QStringList>
#include <functional>

#include "framework/WexaMessageBox.h"
#include "framework/WexaPicker.h"

struct ShownBox {
  TMsgDlgType kind;
  QString text;
  QString informative;
  QString details;
  QString yesText, noText;  // for questions
};

class TRecordingMessageBox : public TWexaMessageBox {
 public:
  TRecordingMessageBox() { Install(this); }
  ~TRecordingMessageBox() override { Install(nullptr); }

  using TWexaMessageBox::Ask;
  using TWexaMessageBox::Show;
  void Show(QWidget* parent, const TMessage& message) override;
  bool Ask(QWidget* parent, const TQuestion& question) override;
  QString AskText(QWidget* parent, const TQuestion& question, const QString& text) override;

  QStringList Texts() const;
  QList<ShownBox> shown;
  bool answer = true;  // to every question
  // Answers taken from the front before `answer` applies.
  QList<bool> answers;
  // Answers to text questions, from the front; none left: cancelled. What
  // each text question offered is in `offered`.
  QStringList typed;
  QStringList offered;
  // Runs while a box is "open" (on the thread that shows it).
  std::function<void(const ShownBox&)> onShow;
};

class TScriptedPicker : public TWexaPicker {
 public:
  TScriptedPicker() { Install(this); }
  ~TScriptedPicker() override { Install(nullptr); }

  QString BrowseFolder(QWidget* parent, const QString& title, const QString& start) override;
  QString OpenFile(QWidget* parent, const QString& fileName) override;
  QString SelectDirectory(QWidget* parent, const QString& start) override;
  QString OpenBackups(QWidget* parent, const QString& start) override;

  // Answers, taken from the front; an empty queue answers "cancelled".
  QStringList folders, files, directories, backups;
  // What each call was opened with.
  QStringList titles, starts;
};
