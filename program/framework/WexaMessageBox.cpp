/*
 * Chooses and implements the program's message boxes. Current returns the box set by Install, or a
 * standard box built on QMessageBox and QInputDialog while none is set, so the code that shows
 * messages can be given another box by Install alone. The standard box shows plain text under a
 * caption chosen by the message kind and is widened so the caption and each informative line fit.
 */
#include "WexaMessageBox.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <algorithm>

namespace {
// Not owned: Install only stores the pointer, and installing null brings the standard box back.
TWexaMessageBox* g_installed = nullptr;

// Maps message kinds to Qt icons; a value outside the enum gets no icon.
QMessageBox::Icon IconOf(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::Information: return QMessageBox::Information;
    case TMsgDlgType::Warning: return QMessageBox::Warning;
    case TMsgDlgType::Error: return QMessageBox::Critical;
    case TMsgDlgType::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

TWexaMessageBox& TWexaMessageBox::Current() {
  // Built on first use and kept for the rest of the program's run.
  static TWexaStdMessageBox standard;
  return g_installed ? *g_installed : standard;
}

void TWexaMessageBox::Install(TWexaMessageBox* box) { g_installed = box; }

QString MessageCaption(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::Information: return QStringLiteral("Information");
    case TMsgDlgType::Warning: return QStringLiteral("Warning");
    case TMsgDlgType::Error: return QStringLiteral("Error");
    case TMsgDlgType::Confirmation: return QStringLiteral("Confirm");
  }
  return QString();
}

// The minimum width is the largest of 360, the bold caption plus 140 for the title bar controls,
// and the longest informative line plus 80 for the icon, that last term capped at 560. E.g. a 200
// px caption and a 600 px line give max(360, 340, min(560, 680)) = 560.
void WidenMessageBox(QMessageBox& box) {
  // Room for the title bar's icon and buttons beside the caption.
  constexpr int kTitleBarControls = 140, kNarrowest = 360, kWidest = 560, kIconRoom = 80;
  QString caption = box.windowTitle();
  if (!QGuiApplication::applicationDisplayName().isEmpty())
    caption += QStringLiteral(" — ") + QGuiApplication::applicationDisplayName();
  QFont bold = box.font();
  bold.setBold(true);
  int width = std::max(kNarrowest, QFontMetrics(bold).horizontalAdvance(caption) + kTitleBarControls);
  int longest = 0;
  // Informative text is measured line by line, so only its widest line counts.
  for (const QString& line : box.informativeText().split(QLatin1Char('\n')))
    longest = std::max(longest, box.fontMetrics().horizontalAdvance(line));
  width = std::max(width, std::min(kWidest, longest + kIconRoom));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  // If the box's layout is not a grid, the width is left as it is.
  if (!grid) return;
  // A fixed-size spacer in a new bottom row across all columns holds the box at least this wide.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

void TWexaStdMessageBox::Show(QWidget* parent, const TMessage& message) {
  QMessageBox box(IconOf(message.kind), MessageCaption(message.kind), message.text, QMessageBox::Ok, parent);
  // Plain text keeps any markup in a message from being interpreted.
  box.setTextFormat(Qt::PlainText);
  if (!message.informative.isEmpty()) box.setInformativeText(message.informative);
  if (!message.details.isEmpty()) box.setDetailedText(message.details);
  WidenMessageBox(box);
  box.exec();
}

bool TWexaStdMessageBox::Ask(QWidget* parent, const TQuestion& question) {
  QMessageBox box(QMessageBox::Question, MessageCaption(TMsgDlgType::Confirmation), question.text,
                  QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  if (!question.informative.isEmpty()) box.setInformativeText(question.informative);
  QPushButton* yes = box.addButton(question.yesText, QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(question.noText, QMessageBox::RejectRole);
  // Yes is the default button only when its text is exactly "&Yes"; with any other wording No is
  // the default, so Enter does not confirm. Escape always answers No.
  box.setDefaultButton(question.yesText == QStringLiteral("&Yes") ? yes : no);
  box.setEscapeButton(no);
  WidenMessageBox(box);
  box.exec();
  // Any way of closing the box other than the yes button counts as No.
  return box.clickedButton() == yes;
}

QString TWexaStdMessageBox::AskText(QWidget* parent, const TQuestion& question, const QString& text) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(MessageCaption(TMsgDlgType::Confirmation));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setLabelText(question.informative.isEmpty() ? question.text
                                                     : question.text + QStringLiteral("\n\n") + question.informative);
  dialog.setTextValue(text);
  dialog.setOkButtonText(question.yesText);
  dialog.setCancelButtonText(question.noText);
  // Cancelling returns a null string.
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QString typed = dialog.textValue();
  // An accepted entry is never null: an empty one comes back as a non-null empty string, so
  // callers can tell it from a cancel by isNull.
  return typed.isNull() ? QStringLiteral("") : typed;
}
