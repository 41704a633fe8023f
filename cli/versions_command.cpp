// versions: the distinct versions of one path over every time point, one per
// line: the first point that holds it, that point's time (ISO 8601 with the
// offset), size in bytes and SHA-256, separated by tabs.
#include <iostream>

#include "commands.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

void PrintVersion(const PellumVersion* version, void*) {
  std::cout << version->firstPoint << '\t' << IsoTime(version->firstPointTime) << '\t' << version->item.fileSize
            << '\t' << Hex(version->item.digest, sizeof version->item.digest) << '\n';
}

}  // namespace

int VersionsCommand(const PellumFunctions& engine, const VersionsArgs& args) {
  if (!LoadProfileRecord(engine, args.name)) return kFailure;
  const int32_t count = engine.ListPathVersions(U16(args.name).c_str(), RecordedPath(args.path).c_str(),
                                                PrintVersion, PrintEngineError, nullptr);
  std::cout.flush();
  return count < 0 ? kFailure : kSuccess;
}

}  // namespace tarnwell_cli
