// The items of one time point as a tree with check boxes, for restoring a
// selection. Opens at once whatever the size of the point: the engine lists
// one level at a time, each folder's contents when it is first expanded. A
// filter searches the whole point and shows the matching items as a flat
// list instead. Every source root starts checked (the whole time point).
#pragma once

#include <QStringList>
#include <QWidget>

#include "Pellum.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TRestoreTree : public QWidget {
  Q_OBJECT
 public:
  // Items a filter shows at most.
  static constexpr int kMaxMatches = 1000;

  explicit TRestoreTree(QWidget* parent = nullptr);

  // The engine and profile the tree reads (engine null: the tree stays empty).
  void SetProfile(const PellumFunctions* engine, const QString& profileName);
  // Shows the time point of this set file; an empty path empties the tree.
  void ShowTimePoint(const QString& setPath);

  // The checked items of the view on show (the tree, or the matches while a
  // filter is applied); a checked folder stands for everything below it.
  QStringList CheckedPaths() const;
  // True when the tree is on show and every source root is checked (or there
  // is none to choose from): the whole time point, restored without a selection.
  bool WholeTimePoint() const;
  // Full path of the current item when it is a file or link, else empty.
  QString CurrentFile() const;

  QLineEdit* txtFilter;
  QTreeWidget* tvItems;    // the lazy tree
  QTreeWidget* tvMatches;  // the items a filter found
  QLabel* labStatus;
  QPushButton* btnVersions;

 signals:
  // "Versions..." was clicked on a file.
  void versionsRequested(const QString& path);

 private:
  void tvItemsItemExpanded(QTreeWidgetItem* item);
  void txtFilterReturnPressed();
  void UpdateVersionsButton();
  // Lists the children of folder (the source roots for the empty path) below
  // parent; false after showing the engine's error in the status line.
  bool Fill(QTreeWidgetItem* parent, const QString& folder);

  const PellumFunctions* FEngine = nullptr;
  QString FProfileName;
  QString FSetPath;
};
