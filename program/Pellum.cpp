/*
 * Converts between the engine's UTF-16 strings and QString, and shows the engine's warnings on the
 * main thread. FromEngine maps null to an empty QString. The slot helpers hand the bounded copying
 * to PellumTakeSlot and PellumPutSlot.
 */
#include "Pellum.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>

#include "framework/WexaMain.h"
#include "framework/WexaMessageBox.h"

QString FromEngine(const char16_t* text) {
  if (!text) return QString();
  return QString::fromUtf16(text);
}

int32_t KeepEngineError(int32_t message, void* value, void* text) {
  // The text is stored only when both pointers are non-null. Every message, including
  // MSG_ERROR_TEXT, is answered with 0.
  if (message == MSG_ERROR_TEXT && value && text) *static_cast<QString*>(text) = FromEngine(static_cast<const char16_t*>(value));
  return 0;
}

QString TakeSlot(const char16_t* slot) { return QString::fromStdU16String(PellumTakeSlot(slot)); }

void PutSlot(char16_t* slot, const QString& text) {
  PellumPutSlot(slot, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size())));
}

void ShowEngineWarning(const char16_t* text, void* mainForm) {
  auto* form = static_cast<TWexaMainForm*>(mainForm);
  const QString message = FromEngine(text);
  auto show = [form, &message] { TWexaMessageBox::Current().Show(form, TMsgDlgType::Warning, message); };
  QObject* mainThreadObject = form ? static_cast<QObject*>(form) : QCoreApplication::instance();
  // On the main thread the box is shown directly, because a blocking queued call from the
  // receiver's own thread would deadlock. From a worker, the call waits until the box closes,
  // which keeps the reference to message valid.
  if (!mainThreadObject || QThread::currentThread() == mainThreadObject->thread())
    show();
  else
    QMetaObject::invokeMethod(mainThreadObject, show, Qt::BlockingQueuedConnection);
}
