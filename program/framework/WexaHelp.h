// The program's own help window: the help file beside the program, or the
// copy built into the program when that file is missing.
#pragma once

#include <QDialog>

class QPushButton;
class QTextBrowser;

class TWexaHelpForm : public QDialog {
  Q_OBJECT
 public:
  TWexaHelpForm(QWidget* owner, const QString& helpFile);

  QTextBrowser* txtHelp;
  QPushButton* btnClose;
};
