// What a backup of a profile would store now: every file and folder its
// sources hold with the exclude patterns applied, listed by the engine.
#pragma once

#include "Pellum.h"
#include "framework/WexaForm.h"

class QLabel;
class QTreeWidget;

class TSourceItemsForm : public TWexaForm {
  Q_OBJECT
 public:
  TSourceItemsForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin);

  // Lists the items; false with the engine's error text when it cannot.
  bool ShowItems(const PellumFunctions& engine, const QString& profileName, QString& error);

  QLabel* labSummary;
  QTreeWidget* lvItems;
};
