/*
 * Dialog listing the versions the engine reports for one path of a profile; one of them can be
 * restored to a chosen folder. ShowVersions runs the engine with OnVersion and OnMessage
 * collecting rows and error text, adds the rows only on success, and selects the last one.
 * Choosing a row enables Restore to. That button or a double-click asks for a folder, keeps the
 * row's set path and the folder, and accepts; after that the owner reads the Chosen accessors.
 */
#include "VersionsFrm.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "framework/WexaPicker.h"

namespace {

// Column 0 of each row holds its version's first set path under this role, for use by the restore.
constexpr int kSetRole = Qt::UserRole;

struct Collected {
  QList<QTreeWidgetItem*> rows;
  QString error;
};

// Two hex digits per byte, so the 32-byte digest gives 64 characters.
QString Hex(const uint8_t* bytes, int count) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), count).toHex());
}

void OnVersion(const PellumVersion* version, void* context) {
  auto* item = new QTreeWidgetItem;
  // A single time point shows as its number; a range from points 3 to 7 shows as "3 - 7".
  item->setText(0, version->firstPoint == version->lastPoint
                       ? QString::number(version->firstPoint)
                       : QStringLiteral("%1 - %2").arg(version->firstPoint).arg(version->lastPoint));
  constexpr qint64 kUnixEpoch = 116444736000000000LL;
  // Shifts the value by kUnixEpoch and divides by 10000 to get milliseconds for
  // fromMSecsSinceEpoch, which is then shown in local time.
  const auto time = [](uint64_t fileTime) {
    return QDateTime::fromMSecsSinceEpoch((qint64(fileTime) - kUnixEpoch) / 10000)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  };
  item->setText(1, time(version->firstPointTime));
  item->setText(2, QLocale().formattedDataSize(qint64(version->item.fileSize)));
  item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  item->setText(3, time(version->item.lastWriteTime));
  item->setText(4, Hex(version->item.digest, 32));
  item->setData(0, kSetRole, FromEngine(version->firstSetPath));
  static_cast<Collected*>(context)->rows << item;
}

int32_t OnMessage(int32_t message, void* value, void* context) {
  // Only error text is kept, and a later one replaces an earlier one; every message is answered
  // with 0.
  if (message == MSG_ERROR_TEXT) static_cast<Collected*>(context)->error = FromEngine(static_cast<const char16_t*>(value));
  return 0;
}

}  // namespace

TVersionsForm::TVersionsForm(QWidget* owner, const TWexaSkin* formSkin, const TWexaSkin* controlSkin)
    : TWexaForm(owner, formSkin, controlSkin) {
  setObjectName(QStringLiteral("VersionsForm"));
  setWindowTitle(QStringLiteral("Versions"));
  resize(640, 320);
  labPath = new QLabel(this);
  labPath->setObjectName(QStringLiteral("labPath"));
  labPath->setWordWrap(true);
  lvVersions = new QTreeWidget(this);
  lvVersions->setObjectName(QStringLiteral("lvVersions"));
  lvVersions->setRootIsDecorated(false);
  lvVersions->setHeaderLabels({QStringLiteral("Time points"), QStringLiteral("First backed up"), QStringLiteral("Size"),
                               QStringLiteral("Modified"), QStringLiteral("SHA-256")});
  lvVersions->header()->resizeSection(0, 80);
  lvVersions->header()->resizeSection(1, 140);
  lvVersions->header()->resizeSection(2, 70);
  lvVersions->header()->resizeSection(3, 140);
  btnRestoreTo = new QPushButton(QStringLiteral("&Restore to..."), this);
  btnRestoreTo->setObjectName(QStringLiteral("btnRestoreTo"));
  btnRestoreTo->setEnabled(false);
  for (QPushButton* button : {btnRestoreTo, btnClose}) button->setFixedSize(110, 27);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->addWidget(labPath);
  layout->addWidget(lvVersions, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnRestoreTo);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);

  connect(lvVersions, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { btnRestoreTo->setEnabled(current != nullptr); });
  connect(lvVersions, &QTreeWidget::itemDoubleClicked, this, &TVersionsForm::btnRestoreToClick);
  connect(btnRestoreTo, &QPushButton::clicked, this, &TVersionsForm::btnRestoreToClick);
}

bool TVersionsForm::ShowVersions(const PellumFunctions& engine, const QString& profileName, const QString& path) {
  FPath = path;
  labPath->setText(path);
  // Earlier rows are removed, so a second call for another path starts afresh.
  lvVersions->clear();
  Collected collected;
  if (!engine.ListPathVersions ||
      engine.ListPathVersions(ToEngine(profileName), ToEngine(path), OnVersion, OnMessage, &collected) < 0) {
    qDeleteAll(collected.rows);
    // The collected rows were never added to the tree, so they are deleted here, and the error
    // appears below the path.
    labPath->setText(path + QStringLiteral("\n") + collected.error);
    return false;
  }
  lvVersions->addTopLevelItems(collected.rows);
  // Selecting the last row fires currentItemChanged, which enables Restore to.
  if (!collected.rows.isEmpty()) lvVersions->setCurrentItem(collected.rows.last());
  return true;
}

void TVersionsForm::btnRestoreToClick() {
  const QTreeWidgetItem* current = lvVersions->currentItem();
  if (!current) return;
  // An empty folder from the picker means nothing was chosen, and the dialog stays open.
  const QString folder = TWexaPicker::Current().SelectDirectory(this, QString());
  if (folder.isEmpty()) return;
  FChosenSetPath = current->data(0, kSetRole).toString();
  FChosenFolder = folder;
  accept();
}
