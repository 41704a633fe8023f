#include "notify.h"

#include <cstdlib>
#include <filesystem>

#include "tools.h"

namespace tarnwell_cli {
namespace {

// The arguments are GVariant text with their types spelled out, since gdbus
// cannot look them up when the service does not answer introspection.
// A string in GVariant text form: single-quoted, backslash escapes.
std::string VariantString(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

bool SessionBusThere() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

bool NotifyDesktop(const std::string& summary, const std::string& body) {
  if (!SessionBusThere()) return false;
  return RunTool({"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                  "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify",
                  VariantString("Tarnwell"), "uint32 0", VariantString("dialog-warning"), VariantString(summary),
                  VariantString(body), "@as []", "@a{sv} {}", "int32 -1"}) == 0;
}

}  // namespace tarnwell_cli
