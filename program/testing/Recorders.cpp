/*
 * Records each message box and question the program shows in `shown`, calling `onShow` after
 * recording it, and answers questions and picker calls from queues the test filled, taking from
 * the front; when a queue is empty, yes/no questions get `answer` and text questions and pickers
 * get an empty string.
 */
#include "Recorders.h"

void TRecordingMessageBox::Show(QWidget*, const TMessage& message) {
  shown.append({message.kind, message.text, message.informative, message.details, {}, {}});
  if (onShow) onShow(shown.last());
}

bool TRecordingMessageBox::Ask(QWidget*, const TQuestion& question) {
  shown.append({TMsgDlgType::Confirmation, question.text, question.informative, {}, question.yesText, question.noText});
  if (onShow) onShow(shown.last());
  // With `answers` {false} and `answer` true, the first question returns false and every later one
  // returns true.
  return answers.isEmpty() ? answer : answers.takeFirst();
}

QString TRecordingMessageBox::AskText(QWidget*, const TQuestion& question, const QString& text) {
  shown.append({TMsgDlgType::Confirmation, question.text, question.informative, {}, question.yesText, question.noText});
  // Appended before `onShow` runs, so the callback can already read the offered text.
  offered << text;
  if (onShow) onShow(shown.last());
  return typed.isEmpty() ? QString() : typed.takeFirst();
}

QStringList TRecordingMessageBox::Texts() const {
  QStringList texts;
  for (const ShownBox& box : shown) texts << box.text;
  return texts;
}

namespace {
// An empty queue yields a null QString, which callers read as a cancelled dialog.
QString Next(QStringList& answers) { return answers.isEmpty() ? QString() : answers.takeFirst(); }
}  // namespace

QString TScriptedPicker::BrowseFolder(QWidget*, const QString& title, const QString& start) {
  // Only this call adds to `titles`, so `titles` and `starts` can differ in length.
  titles << title;
  starts << start;
  return Next(folders);
}

QString TScriptedPicker::OpenFile(QWidget*, const QString& fileName) {
  starts << fileName;
  return Next(files);
}

QString TScriptedPicker::SelectDirectory(QWidget*, const QString& start) {
  starts << start;
  return Next(directories);
}

QString TScriptedPicker::OpenBackups(QWidget*, const QString& start) {
  starts << start;
  return Next(backups);
}
