/*
 * Binds the engine through the library's own resolver once the library is found; message-box
 * handlers are passed to the library's installer.
 */
#include "engine_library.h"

#include "pellum/pellum_library.h"

namespace tarnwell_cli {

bool BindEngine(PellumFunctions& engine, std::string& missing) {
  if (!PellumLibraryFound()) {
    missing = "pellum.dll (not found beside the program)";
    return false;
  }
  // BindFurther runs only after Bind succeeds, so missing names the first function that failed.
  return engine.Bind(PellumResolve, missing) && engine.BindFurther(PellumResolve, missing);
}

void SetEngineMessageBoxHandler(PellumMessageBoxHandler handler, void* context) {
  PellumInstallMessageBoxHandler(handler, context);
}

}  // namespace tarnwell_cli
