/*
 * Shows the items of one time point in a checkable QTreeWidget, asking the engine for one folder's
 * children at a time. ShowTimePoint lists the source roots, and each first expansion of a folder
 * calls Fill for its children. A filter switches to a second, flat view filled by one search over
 * the whole point. CheckedPaths, WholeTimePoint and CurrentFile read whichever view is on show, so
 * SetProfile and then ShowTimePoint must come before them.
 */
#include "RestoreTree.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

namespace {

// Column indexes shared by MakeItem, SetupView and the readers of the item data.
enum Column { kName = 0, kSize = 1, kModified = 2 };
// Data roles of an item: its full path, its kind (PELLUM_ITEM_*), and
// whether its children have been listed.
constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
// Set only on folders below the roots, and only after a listing succeeds, so that expansion lists
// each folder once.
constexpr int kListedRole = Qt::UserRole + 2;

// One item as the engine reported it, kept until MakeItem turns it into a tree row.
struct Row {
  QString path;
  int32_t kind;
  uint64_t size;
  uint64_t lastWrite;
};

// Takes the text after the last slash, so "/a/b.txt" gives "b.txt"; a path without a slash, or the
// single character "/", comes back unchanged.
QString NameOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

// The input counts units of a ten-thousandth of a millisecond from a point kUnixEpoch units before
// the Unix epoch: fileTime = kUnixEpoch + 10000 gives ms = 1, one millisecond after the epoch,
// shown in local time.
QString TimeText(uint64_t fileTime) {
  constexpr qint64 kUnixEpoch = 116444736000000000LL;
  const qint64 ms = (static_cast<qint64>(fileTime) - kUnixEpoch) / 10000;
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Builds one row: the label in the Name column, the full path as tooltip and path role, and the
// kind for later checks. The auto-tristate flag lets Qt derive a folder's check state from its
// children.
QTreeWidgetItem* MakeItem(const Row& row, const QString& label, Qt::CheckState state) {
  auto* item = new QTreeWidgetItem;
  item->setText(kName, label);
  item->setToolTip(kName, row.path);
  item->setData(kName, kPathRole, row.path);
  item->setData(kName, kKindRole, row.kind);
  // Folders get no size text, only files and links.
  if (row.kind != PELLUM_ITEM_FOLDER) item->setText(kSize, QLocale().formattedDataSize(qint64(row.size)));
  item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
  item->setText(kModified, TimeText(row.lastWrite));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  item->setCheckState(kName, state);
  // A folder shows an expand arrow before any child exists, so the user can open it and start its
  // listing.
  if (row.kind == PELLUM_ITEM_FOLDER) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

// One listing call; rows collects what the callback hands over (at most
// limit rows whose name contains filter, when a filter is given).
struct Listing {
  // Only rows that passed the filter.
  std::vector<Row> rows;
  QString filter;
  size_t limit = SIZE_MAX;
  // Counts every item the engine handed over, whether kept or not.
  int64_t seen = 0;
  QString error;
};

// Callback for each listed item. Items whose name fails the case-insensitive filter are counted
// but skipped. The return turns 1 once the kept rows reach limit, 0 before.
int32_t OnItem(const PellumItem* item, void* context) {
  auto* listing = static_cast<Listing*>(context);
  ++listing->seen;
  const QString path = FromEngine(item->fullPath);
  if (!listing->filter.isEmpty() && !NameOf(path).contains(listing->filter, Qt::CaseInsensitive)) return 0;
  listing->rows.push_back({path, item->kind, item->fileSize, item->lastWriteTime});
  return listing->rows.size() >= listing->limit ? 1 : 0;
}

// Keeps only the last error text; every other message is ignored and the engine always gets 0
// back.
int32_t OnMessage(int32_t message, void* value, void* context) {
  if (message == MSG_ERROR_TEXT) static_cast<Listing*>(context)->error = FromEngine(static_cast<const char16_t*>(value));
  return 0;
}

// Name takes all spare width while Size and Modified keep fixed widths; middle elision keeps both
// the start and the end of long paths readable.
void SetupView(QTreeWidget* view, const char* name) {
  view->setObjectName(QString::fromLatin1(name));
  view->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
  view->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
  view->header()->setStretchLastSection(false);
  view->header()->resizeSection(kSize, 80);
  view->header()->resizeSection(kModified, 120);
  view->setUniformRowHeights(true);
  view->setTextElideMode(Qt::ElideMiddle);
}

}  // namespace

TRestoreTree::TRestoreTree(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RestoreTree"));
  txtFilter = new QLineEdit(this);
  txtFilter->setObjectName(QStringLiteral("txtFilter"));
  txtFilter->setPlaceholderText(QStringLiteral("Find by name (Enter)"));
  txtFilter->setClearButtonEnabled(true);
  // The lazy tree, on show by default.
  tvItems = new QTreeWidget(this);
  SetupView(tvItems, "tvItems");
  tvMatches = new QTreeWidget(this);
  SetupView(tvMatches, "tvMatches");
  // The matches are a flat list, so no root decoration, and they stay hidden until a filter is
  // applied.
  tvMatches->setRootIsDecorated(false);
  tvMatches->hide();
  labStatus = new QLabel(this);
  labStatus->setObjectName(QStringLiteral("labStatus"));
  btnVersions = new QPushButton(QStringLiteral("&Versions..."), this);
  btnVersions->setObjectName(QStringLiteral("btnVersions"));
  // Enabled only while the current item is a file or link; see UpdateVersionsButton.
  btnVersions->setEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(txtFilter);
  layout->addWidget(tvItems, 1);
  layout->addWidget(tvMatches, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(labStatus, 1);
  bottom->addWidget(btnVersions);
  layout->addLayout(bottom);

  connect(tvItems, &QTreeWidget::itemExpanded, this, &TRestoreTree::tvItemsItemExpanded);
  connect(txtFilter, &QLineEdit::returnPressed, this, &TRestoreTree::txtFilterReturnPressed);
  // Emptying the field, by its clear button or by ShowTimePoint, goes back to the tree without
  // needing Enter.
  connect(txtFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty()) txtFilterReturnPressed();
  });
  // Both views can hold the current item that the versions button acts on.
  for (QTreeWidget* view : {tvItems, tvMatches})
    connect(view, &QTreeWidget::currentItemChanged, this, &TRestoreTree::UpdateVersionsButton);
  connect(btnVersions, &QPushButton::clicked, this, [this] {
    // Checked again at click time, because the current item may be a folder.
    const QString path = CurrentFile();
    if (!path.isEmpty()) emit versionsRequested(path);
  });
}

// Stores only; nothing is listed until ShowTimePoint is called.
void TRestoreTree::SetProfile(const PellumFunctions* engine, const QString& profileName) {
  FEngine = engine;
  FProfileName = profileName;
}

// FSetPath is set first because Fill reads it. Clearing the filter may run txtFilterReturnPressed
// through textChanged, and the explicit show and hide below leave the tree on show either way.
void TRestoreTree::ShowTimePoint(const QString& setPath) {
  FSetPath = setPath;
  tvItems->clear();
  tvMatches->clear();
  txtFilter->clear();
  tvItems->show();
  tvMatches->hide();
  labStatus->clear();
  // The empty folder path asks for the source roots.
  if (!setPath.isEmpty()) Fill(tvItems->invisibleRootItem(), QString());
  UpdateVersionsButton();
}

bool TRestoreTree::Fill(QTreeWidgetItem* parent, const QString& folder) {
  // With no engine, no listing function or no time point, nothing is listed and the status line is
  // left alone.
  if (!FEngine || !FEngine->ListTimePointItems || FSetPath.isEmpty()) return false;
  Listing listing;
  const int64_t count = FEngine->ListTimePointItems(ToEngine(FProfileName), ToEngine(FSetPath), ToEngine(folder),
                                                    PELLUM_LIST_CHILDREN, OnItem, OnMessage, &listing);
  if (count < 0) {
    labStatus->setText(listing.error);
    return false;
  }
  // A folder's children take its check state; the roots start checked.
  const Qt::CheckState state =
      parent == tvItems->invisibleRootItem() ? Qt::Checked : parent->checkState(kName) == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
  // Roots are labelled with their full path, deeper items with their name only, so Child in the
  // test finds children by name.
  QList<QTreeWidgetItem*> items;
  for (const Row& row : listing.rows) items << MakeItem(row, parent == tvItems->invisibleRootItem() ? row.path : NameOf(row.path), state);
  parent->addChildren(items);
  // The invisible root carries no listed mark; it is filled once per ShowTimePoint.
  if (parent != tvItems->invisibleRootItem()) {
    parent->setData(kName, kListedRole, true);
    // An empty folder loses its expand arrow after its first listing.
    if (items.isEmpty()) parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  }
  return true;
}

void TRestoreTree::tvItemsItemExpanded(QTreeWidgetItem* item) {
  // Collapsing and reopening a folder must not add its children twice. A failed listing leaves the
  // mark unset, so the next expansion tries again.
  if (item->data(kName, kListedRole).toBool()) return;
  Fill(item, item->data(kName, kPathRole).toString());
}

// Runs on Enter and on an emptied field. An empty or blank filter returns to the tree; anything
// else replaces the matches with a fresh search.
void TRestoreTree::txtFilterReturnPressed() {
  const QString text = txtFilter->text().trimmed();
  tvMatches->clear();
  if (text.isEmpty()) {
    tvMatches->hide();
    tvItems->show();
    labStatus->clear();
    UpdateVersionsButton();
    return;
  }
  Listing listing;
  listing.filter = text;
  listing.limit = kMaxMatches;
  // PELLUM_LIST_BELOW from the empty path searches the whole point. Without an engine or time
  // point the condition is false, so the code falls through with no rows and reports 0 matches.
  if (FEngine && FEngine->ListTimePointItems && !FSetPath.isEmpty() &&
      FEngine->ListTimePointItems(ToEngine(FProfileName), ToEngine(FSetPath), ToEngine(QString()), PELLUM_LIST_BELOW,
                                  OnItem, OnMessage, &listing) < 0) {
    // On an engine error the old view stays on show, while the matches were already cleared above.
    labStatus->setText(listing.error);
    return;
  }
  QList<QTreeWidgetItem*> items;
  for (const Row& row : listing.rows) {
    // Matches start unchecked, unlike the tree, so nothing is chosen until the user ticks it.
    QTreeWidgetItem* item = MakeItem(row, row.path, Qt::Unchecked);
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    items << item;
  }
  tvMatches->addTopLevelItems(items);
  tvItems->hide();
  tvMatches->show();
  // 1000 kept rows read "The first 1000 matches…", and 3 rows read "3 matching item(s).".
  labStatus->setText(listing.rows.size() >= size_t(kMaxMatches)
                         ? QStringLiteral("The first %1 matches; refine the filter to see others.").arg(kMaxMatches)
                         : QStringLiteral("%1 matching item(s).").arg(listing.rows.size()));
  UpdateVersionsButton();
}

QStringList TRestoreTree::CheckedPaths() const {
  QStringList paths;
  // isHidden covers the case where the whole widget is not shown yet: isVisible would then be
  // false for both views, but only a filter hides tvItems explicitly.
  if (tvMatches->isVisible() || tvItems->isHidden()) {
    for (int i = 0; i < tvMatches->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = tvMatches->topLevelItem(i);
      if (item->checkState(kName) == Qt::Checked) paths << item->data(kName, kPathRole).toString();
    }
    return paths;
  }
  // An explicit stack walks the tree depth first. Children are pushed in reverse so they pop in
  // display order.
  std::vector<const QTreeWidgetItem*> pending;
  for (int i = tvItems->topLevelItemCount() - 1; i >= 0; --i) pending.push_back(tvItems->topLevelItem(i));
  while (!pending.empty()) {
    const QTreeWidgetItem* item = pending.back();
    pending.pop_back();
    const Qt::CheckState state = item->checkState(kName);
    // A checked item stands for everything below it, so its children are not visited. Unchecked
    // items are dropped. In the test, unchecking docs/deep gives src/docs/a.txt and src/notes.txt.
    if (state == Qt::Checked) {
      paths << item->data(kName, kPathRole).toString();
    } else if (state == Qt::PartiallyChecked) {
      for (int i = item->childCount() - 1; i >= 0; --i) pending.push_back(item->child(i));
    }
  }
  return paths;
}

// Only the roots are checked: with auto-tristate, a root is fully checked only when nothing below
// it is unchecked. No roots at all also counts as the whole point.
bool TRestoreTree::WholeTimePoint() const {
  if (tvItems->isHidden()) return false;
  for (int i = 0; i < tvItems->topLevelItemCount(); ++i)
    if (tvItems->topLevelItem(i)->checkState(kName) != Qt::Checked) return false;
  return true;
}

// Reads the view on show; a missing current item or a folder gives an empty path.
QString TRestoreTree::CurrentFile() const {
  const QTreeWidget* view = tvItems->isHidden() ? tvMatches : tvItems;
  const QTreeWidgetItem* item = view->currentItem();
  if (!item || item->data(kName, kKindRole).toInt() == PELLUM_ITEM_FOLDER) return QString();
  return item->data(kName, kPathRole).toString();
}

void TRestoreTree::UpdateVersionsButton() { btnVersions->setEnabled(!CurrentFile().isEmpty()); }
