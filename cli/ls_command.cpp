// ls: the items of a time point, one per line: kind (d, f, l), size in
// bytes, last-write time (ISO 8601 with the offset) and full path, separated
// by tabs. Items stream from the engine straight to standard output; with
// --json one "item" event per item and a "result" event with the count.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "json_output.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

int32_t PrintItem(const PellumItem* item, void*) {
  static const char kKinds[] = "fdl";
  const char kind = item->kind >= 0 && item->kind <= 2 ? kKinds[item->kind] : '?';
  if (g_json) {
    EmitJson("item", {{"path", U8(item->fullPath)},
                      {"kind", std::string(1, kind)},
                      {"folder", item->kind == PELLUM_ITEM_FOLDER},
                      {"bytes", item->fileSize},
                      {"modified", IsoTime(item->lastWriteTime)},
                      {"sha256", item->kind == PELLUM_ITEM_FOLDER ? "" : Hex(item->digest, sizeof item->digest)},
                      {"set", U8(item->setPath)}});
    return 0;
  }
  std::cout << kind << '\t' << item->fileSize << '\t' << IsoTime(item->lastWriteTime) << '\t'
            << U8(item->fullPath) << '\n';
  return std::cout ? 0 : 1;  // a closed pipe ends the listing
}

}  // namespace

int ListCommand(const PellumFunctions& engine, const ListArgs& args) {
  if (!LoadProfileRecord(engine, args.name)) return kFailure;
  std::u16string setPath;
  if (!ChooseTimePoint(engine, args.name, args.latest ? std::nullopt : args.point, setPath)) return kFailure;
  const std::u16string below = args.path.empty() ? std::u16string() : RecordedPath(args.path);
  const int64_t count = engine.ListTimePointItems(U16(args.name).c_str(), setPath.c_str(), below.c_str(),
                                                  PELLUM_LIST_BELOW, PrintItem, PrintEngineError, nullptr);
  std::cout.flush();
  if (g_json) RunResultJson("ls", count < 0 ? kFailure : kSuccess, count);
  return count < 0 ? kFailure : kSuccess;
}

}  // namespace tarnwell_cli
