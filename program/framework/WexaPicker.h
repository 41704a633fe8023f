// The system's folder and file pickers, behind one seam like the message
// boxes, so the tests can answer them.
#pragma once

#include <QString>

class QWidget;

class TWexaPicker {
 public:
  virtual ~TWexaPicker() = default;

  // Folder browser: an existing folder, or empty when cancelled.
  virtual QString BrowseFolder(QWidget* parent, const QString& title, const QString& start) = 0;
  // File-open dialog for one existing file, or empty when cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& fileName) = 0;
  // Directory selection that also accepts a folder that does not exist yet and
  // offers to create it; empty when cancelled.
  virtual QString SelectDirectory(QWidget* parent, const QString& start) = 0;
  // A folder of backup set files, or one profile copy (*.tarnwell-profile)
  // in it; empty when cancelled.
  virtual QString OpenBackups(QWidget* parent, const QString& start) = 0;

  static TWexaPicker& Current();
  // Replaces the implementation; null goes back to the desktop's dialogs.
  static void Install(TWexaPicker* picker);
};

class TWexaStdPicker : public TWexaPicker {
 public:
  QString BrowseFolder(QWidget* parent, const QString& title, const QString& start) override;
  QString OpenFile(QWidget* parent, const QString& fileName) override;
  QString SelectDirectory(QWidget* parent, const QString& start) override;
  QString OpenBackups(QWidget* parent, const QString& start) override;
};
