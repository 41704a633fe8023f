/*
 * Binds the engine's functions directly, then the further ones, and passes message-box handlers
 * straight to the engine.
 */
#include "engine_library.h"

namespace tarnwell_cli {

bool BindEngine(PellumFunctions& engine, std::string& missing) {
  return engine.Bind(missing) && engine.BindFurther(missing);
}

void SetEngineMessageBoxHandler(PellumMessageBoxHandler handler, void* context) {
  PellumSetMessageBoxHandler(handler, context);
}

}  // namespace tarnwell_cli
