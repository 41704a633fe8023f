/*
 * Dialog that asks the engine for the items a profile's backup would store now, and lists them
 * under a summary. ShowItems passes OnItem and OnMessage to the engine with a Listing as context.
 * The callbacks fill it with rows, totals and error text, and the rows reach the tree only when
 * the engine call succeeds.
 */
#include "SourceItemsFrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "framework/WexaFormat.h"

namespace {

// Rows are gathered here before the tree owns them, so they can be thrown away when the engine
// fails.
struct Listing {
  QList<QTreeWidgetItem*> rows;
  // The byte sum and file count cover files only; a folder adds a row but no size.
  quint64 bytes = 0;
  int files = 0;
  QString error;
};

void OnItem(const char16_t* path, int32_t isFolder, uint64_t size, void* context) {
  auto* listing = static_cast<Listing*>(context);
  auto* row = new QTreeWidgetItem;
  row->setText(0, FromEngine(path));
  if (!isFolder) {
    row->setText(1, FormatBytes(qint64(size)));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    listing->bytes += size;
    ++listing->files;
  }
  listing->rows << row;
}

int32_t OnMessage(int32_t message, void* value, void* context) {
  return KeepEngineError(message, value, &static_cast<Listing*>(context)->error);
}

}  // namespace

TSourceItemsForm::TSourceItemsForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin)
    : TWexaForm(owner, formSkin, controlSkin) {
  setObjectName(QStringLiteral("SourceItemsForm"));
  setWindowTitle(QStringLiteral("What a Backup Stores"));
  resize(640, 420);
  labSummary = new QLabel(this);
  labSummary->setObjectName(QStringLiteral("labSummary"));
  labSummary->setWordWrap(true);
  lvItems = new QTreeWidget(this);
  lvItems->setObjectName(QStringLiteral("lvItems"));
  lvItems->setHeaderLabels({QStringLiteral("Path"), QStringLiteral("Size")});
  lvItems->setRootIsDecorated(false);
  lvItems->setUniformRowHeights(true);
  lvItems->header()->setStretchLastSection(false);
  lvItems->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvItems->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  btnClose->setMinimumWidth(96);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->addWidget(labSummary);
  layout->addWidget(lvItems, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
}

bool TSourceItemsForm::ShowItems(const PellumFunctions& engine, const QString& profileName, QString& error) {
  Listing listing;
  // A missing ListSourceItems counts as failure, the same as a result of -1.
  const int64_t count =
      engine.ListSourceItems ? engine.ListSourceItems(ToEngine(profileName), OnItem, OnMessage, &listing) : -1;
  if (count < 0) {
    // These rows belong to no tree yet, so they are deleted here.
    qDeleteAll(listing.rows);
    error = listing.error;
    return false;
  }
  lvItems->addTopLevelItems(listing.rows);
  // The item count includes folders: 2 folders holding 3 files of 100 bytes give "5 item(s) now: 3
  // file(s)" followed by FormatBytes(300).
  labSummary->setText(QStringLiteral("A backup of \u201C%1\u201D would store %2 item(s) now: %3 file(s), %4, "
                                     "with its exclude patterns applied.")
                          .arg(profileName)
                          .arg(listing.rows.size())
                          .arg(listing.files)
                          .arg(FormatBytes(qint64(listing.bytes))));
  return true;
}
