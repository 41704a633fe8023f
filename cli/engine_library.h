// How the command line reaches the engine library (pellum/pellum_library.h):
// libpellum.so through its resolver on Linux, pellum.dll by ordinal on Windows.
#pragma once

#include <string>

#include "pellum/pellum_binding.h"

namespace tarnwell_cli {

// Loads the library (once) and binds the seven functions and the further
// ones; false with the missing one named in `missing`.
bool BindEngine(PellumFunctions& engine, std::string& missing);

// Installs the engine's warning-box handler.
void SetEngineMessageBoxHandler(PellumMessageBoxHandler handler, void* context);

}  // namespace tarnwell_cli
