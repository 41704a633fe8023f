// versions: the distinct versions of one path over every time point, one per
// line: the first point that holds it, that point's time (ISO 8601 with the
// offset), size in bytes and SHA-256, separated by tabs; with --json one
// "version" event per version and a "result" event with the count.
#include <iostream>

#include "commands.h"
#include "json_output.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

void PrintVersion(const PellumVersion* version, void*) {
  if (g_json) {
    EmitJson("version", {{"first_point", version->firstPoint},
                         {"last_point", version->lastPoint},
                         {"time", IsoTime(version->firstPointTime)},
                         {"bytes", version->item.fileSize},
                         {"sha256", Hex(version->item.digest, sizeof version->item.digest)},
                         {"first_set", U8(version->firstSetPath)},
                         {"last_set", U8(version->lastSetPath)}});
    return;
  }
  std::cout << version->firstPoint << '\t' << IsoTime(version->firstPointTime) << '\t' << version->item.fileSize
            << '\t' << Hex(version->item.digest, sizeof version->item.digest) << '\n';
}

}  // namespace

int VersionsCommand(const PellumFunctions& engine, const VersionsArgs& args) {
  if (!LoadProfileRecord(engine, args.name)) return kFailure;
  const int32_t count = engine.ListPathVersions(U16(args.name).c_str(), RecordedPath(args.path).c_str(),
                                                PrintVersion, PrintEngineError, nullptr);
  std::cout.flush();
  if (g_json) RunResultJson("versions", count < 0 ? kFailure : kSuccess, count);
  return count < 0 ? kFailure : kSuccess;
}

}  // namespace tarnwell_cli
