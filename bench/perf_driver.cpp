// A tiny driver for timing whole engine runs from a shell script, without
// the command-line front end: it calls the engine's exported functions
// directly (linked statically, so a copy of the binary keeps measuring the
// engine it was built with).
//
//   perf_driver save NAME METHOD LEVEL DEST SOURCE...   METHOD 0 full, 1 inc, 2 diff
//   perf_driver backup NAME                             one backup run of the profile
//   perf_driver restore NAME SETPATH|latest TARGET      restore into TARGET
//
// The profile folder follows XDG_DATA_HOME, as for every engine caller.
// Exit code 0 on success; the engine's error text goes to standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exports.h"
#include "platform/platform.h"

using namespace pellum;

namespace {

WString Wide(const char* text) { return platform::FromNative(text); }

int32_t Callback(int32_t message, void* value, void*) {
  if (message == MSG_ERROR_TEXT) {
    std::fprintf(stderr, "%s\n", platform::ToNative(static_cast<const char16_t*>(value)).c_str());
  }
  return 0;
}

void CopySlot(char16_t* slot, const WString& text) {
  const size_t n = std::min<size_t>(text.size(), PELLUM_SLOT_UNITS - 1);
  std::copy_n(text.data(), n, slot);
  slot[n] = 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: perf_driver save NAME METHOD LEVEL DEST SOURCE...\n"
               "       perf_driver backup NAME\n"
               "       perf_driver restore NAME SETPATH|latest TARGET\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const WString name = Wide(argv[2]);
  if (command == "save" && argc >= 7) {
    static ProfileExchange record{};
    record.method = std::atoi(argv[3]);
    record.compressionLevel = std::atoi(argv[4]);
    record.freeSpaceMargin = 1;
    CopySlot(record.destination, Wide(argv[5]));
    record.sourceCount = argc - 6;
    for (int i = 6; i < argc; ++i) CopySlot(record.sources[i - 6], Wide(argv[i]));
    return SaveProfile(name.c_str(), &record) ? 0 : 1;
  }
  if (command == "backup") return RunBackup(name.c_str(), Callback, nullptr) ? 0 : 1;
  if (command == "restore" && argc == 5) {
    WString setPath = Wide(argv[3]);
    if (setPath == u"latest") {
      static PellumSlot paths[PELLUM_MAX_SLOTS], texts[PELLUM_MAX_SLOTS];
      const int32_t count = ListTimePoints(name.c_str(), paths, texts);
      if (count <= 0) return 1;
      setPath = paths[count - 1];
    }
    const WString target = Wide(argv[4]);
    return RunRestore(name.c_str(), setPath.c_str(), target.c_str(), Callback, nullptr) ? 0 : 1;
  }
  return Usage();
}
