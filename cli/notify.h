// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications), sent with gdbus.
#pragma once

#include <string>

namespace tarnwell_cli {

// Sends a notification when a session bus is there; false when there is
// none, gdbus is missing or the call fails.
bool NotifyDesktop(const std::string& summary, const std::string& body);

}  // namespace tarnwell_cli
