// The program's side of the engine: the seven bound functions, the texts of
// the engine's 260-unit slots, and the engine's warning box.
#pragma once

#include <QString>
#include <string>

#include "pellum/pellum_binding.h"

// Messages a worker callback answers itself, never forwarded to the window.
inline constexpr int32_t kMsgQueryTerminated = 1575;  // answer: is the worker terminated?
inline constexpr int32_t kMsgIgnored = 1580;          // answer: 0

// The text of a NUL-terminated engine string.
QString FromEngine(const char16_t* text);
// Engine string of a text (valid while the QString lives and is unchanged).
inline const char16_t* ToEngine(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// An engine callback for calls that only report an error: keeps the
// MSG_ERROR_TEXT in the QString the context points at, answers 0 to the rest.
int32_t KeepEngineError(int32_t message, void* value, void* text);

// Text of a 260-unit slot: up to its terminator, never more than 260 units.
QString TakeSlot(const char16_t* slot);
// Bounded copy into a 260-unit slot: zero-padded, or cut at 260 units with no terminator.
void PutSlot(char16_t* slot, const QString& text);

// Binds the seven functions with a resolver (PellumResolve in the
// program). On failure returns false with the text to show the user.
template <typename Resolver>
bool BindEngine(PellumFunctions& engine, Resolver resolve, QString& problem) {
  std::string missing;
  if (engine.Bind(resolve, missing)) return true;
  problem = QStringLiteral(
                "The engine library libpellum does not provide the function %1.\n\n"
                "The program cannot start. Please reinstall it.")
                .arg(QString::fromStdString(missing));
  return false;
}

class TWexaMainForm;
// The engine's warning-box handler (install with PellumInstallMessageBoxHandler,
// the main window as context): shows the text as a modal warning box on the
// main thread; a worker calling it waits until the box is closed.
void ShowEngineWarning(const char16_t* text, void* mainForm);
