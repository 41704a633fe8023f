#include "Recorders.h"

void TRecordingMessageBox::Show(QWidget*, TMsgDlgType kind, const QString& text) {
  shown.append({kind, text});
  if (onShow) onShow(shown.last());
}

bool TRecordingMessageBox::Ask(QWidget*, const QString& text) {
  shown.append({TMsgDlgType::Confirmation, text});
  return answer;
}

QStringList TRecordingMessageBox::Texts() const {
  QStringList texts;
  for (const ShownBox& box : shown) texts << box.text;
  return texts;
}

namespace {
QString Next(QStringList& answers) { return answers.isEmpty() ? QString() : answers.takeFirst(); }
}  // namespace

QString TScriptedPicker::BrowseFolder(QWidget*, const QString& title, const QString& start) {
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
