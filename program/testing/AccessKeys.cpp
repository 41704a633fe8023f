/*
 * Collects the access keys of a window for tests. AccessKeysOf walks that window's visible
 * widgets, takes each text's key with KeyOf and files the text under that key in byKey. Count and
 * Duplicates then read the map.
 */
#include "AccessKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QWidget>

namespace {

// The key of a text: the character after a single "&" ("&&" is a plain "&").
QChar KeyOf(const QString& text) {
  // Stopping at size - 1 keeps a trailing "&" from counting. A "&&" pair skips both characters, so
  // "A&&B &Next" gives N.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return QChar();
}

}  // namespace

int TAccessKeys::Count() const {
  int count = 0;
  for (const QStringList& texts : byKey) count += int(texts.size());
  return count;
}

QStringList TAccessKeys::Duplicates() const {
  QStringList duplicates;
  for (auto it = byKey.begin(); it != byKey.end(); ++it)
    if (it.value().size() > 1) duplicates << QStringLiteral("%1: %2").arg(it.key(), it.value().join(QStringLiteral(", ")));
  return duplicates;
}

TAccessKeys AccessKeysOf(QWidget* window) {
  TAccessKeys keys;
  auto add = [&keys](const QString& text) {
    const QChar key = KeyOf(text);
    if (!key.isNull()) keys.byKey[key] << text;
  };
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // Hidden widgets are skipped, and so are widgets that belong to child dialogs or other
    // top-level windows.
    if (!widget->isVisibleTo(window) || widget->window() != window) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
    else if (auto* label = qobject_cast<QLabel*>(widget)) {
      // A label's key counts only when the label has a buddy, since that buddy is what Alt+key
      // would move the focus to.
      if (label->buddy()) add(label->text());
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) add(group->title());
    else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
      for (QAction* menu : bar->actions())
        if (menu->isVisible()) add(menu->text());
    }
  }
  return keys;
}
