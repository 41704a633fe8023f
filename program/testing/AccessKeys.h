// The access keys (Alt+letter) of a window: every visible button, labelled
// field, group box and menu-bar menu with an "&" in its text.
#pragma once

#include <QMap>
#include <QStringList>

class QWidget;

struct TAccessKeys {
  QMap<QChar, QStringList> byKey;  // upper-case key -> texts that use it

  int Count() const;
  // "S: &Start Backup, &Start Restore" for every key used more than once.
  QStringList Duplicates() const;
};

TAccessKeys AccessKeysOf(QWidget* window);
