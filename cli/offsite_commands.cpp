// The offsite copy on the command line: save --offsite, show's line, the
// offsite subcommand (upload what is missing, --check), import from a remote,
// and the progress lines of rclone's transfers.
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "json_output.h"
#include "terminal.h"
#include "text.h"

namespace tarnwell_cli {
namespace {

// Any state other than 0 to 3, a negative one included, is reported as missing.
const char* StateWord(int32_t state) {
  switch (state) {
    case 0: return "sound";
    case 1: return "uploaded";
    case 2: return "damaged";
    case 3: return "failed";
    default: return "missing";
  }
}

void PrintFileState(int32_t state, const char16_t* file, const char16_t* text, void*) {
  if (g_json) {
    EmitJson("offsite_file", {{"state", StateWord(state)}, {"file", U8(file)}, {"text", U8(text)}});
    return;
  }
  // Damaged and failed files go to standard error even with --quiet; sound and uploaded ones go to
  // standard output only when not quiet.
  if (state >= 2) {
    std::cerr << StateWord(state) << '\t' << U8(file) << '\t' << U8(text) << std::endl;
  } else if (!g_quiet) {
    std::cout << StateWord(state) << '\t' << U8(file) << '\n';
  }
}

// The callback of the offsite calls: error text, progress lines, Ctrl-C.
int32_t OnOffsiteMessage(int32_t message, void* value, void* context) {
  // context must be the caller's std::u16string for the error text; a later error text overwrites
  // an earlier one, so the last one wins.
  if (message == MSG_ERROR_TEXT && value) *static_cast<std::u16string*>(context) = static_cast<const char16_t*>(value);
  if (message == MSG_OFFSITE_PROGRESS && value) ShowOffsiteProgress(static_cast<const char16_t*>(value));
  // Writing 1 through value asks the engine to stop; every other message is ignored and 0
  // returned.
  if ((message == MSG_QUERY_STOP_BACKUP || message == MSG_QUERY_STOP_RESTORE) && value && StopRequested())
    *static_cast<int32_t*>(value) = 1;
  return 0;
}

int Finish(const char* command, bool ok, const std::string& succeeded) {
  // In JSON mode the success sentence is not printed; only the result event carries the outcome.
  if (g_json) EmitJson("result", {{"command", command}, {"outcome", ok ? "succeeded" : "failed"},
                                  {"exit_code", ok ? kSuccess : kFailure}});
  else if (ok && !g_quiet) std::cout << succeeded << '\n';
  return ok ? kSuccess : kFailure;
}

}  // namespace

void ShowOffsiteProgress(const char16_t* text) {
  if (g_json) EmitJson("offsite", {{"text", U8(text)}});
  else if (!g_quiet) std::cerr << U8(text) << std::endl;
}

std::string OffsiteOf(const PellumFunctions& engine, const std::string& name) {
  PellumSlot remote{};
  // Only one slot is asked for; any count other than 1 gives an empty string, so no offsite copy
  // and a failed read look the same.
  return engine.ReadOffsite(U16(name).c_str(), &remote, 1) == 1 ? U8(FromSlot(remote)) : std::string();
}

bool SaveOffsite(const PellumFunctions& engine, const std::string& name, const std::u16string& remote) {
  std::u16string errorText;
  if (engine.WriteOffsite(U16(name).c_str(), remote.c_str(), OnOffsiteMessage, &errorText)) return true;
  Complain(errorText.empty() ? "Fail to save the offsite copy of " + name + "!" : U8(errorText));
  return false;
}

int OffsiteCommand(const PellumFunctions& engine, const std::string& name, bool check) {
  std::u16string errorText;
  InstallStopHandler();
  const int32_t problems = engine.SyncOffsite(U16(name).c_str(), check ? 1 : 0, PrintFileState, OnOffsiteMessage,
                                              &errorText);
  // A negative result after a stop request is reported as a stop with its own exit code, without
  // an error message.
  if (problems < 0 && StopRequested()) return StoppedExitCode();
  if (problems < 0) {
    Complain(errorText.empty() ? "Fail to bring the offsite copy of " + name + " up to date!" : U8(errorText));
    return Finish("offsite", false, "");
  }
  // Unsound files do not make the call fail, but through Finish they still turn the exit code to
  // failure.
  if (problems > 0) Complain(std::to_string(problems) + " file(s) of the offsite copy of " + name + " are not sound.");
  return Finish("offsite", problems == 0,
                std::string(check ? "The offsite copy of " : "Offsite copy of ") + name +
                    (check ? " is complete and matches its seals." : " is up to date."));
}

bool IsRemoteSource(const std::string& source) {
  std::error_code ec;
  // A colon alone is not enough: a path that exists locally, such as a folder named a:b, stays
  // local, while backup:tarnwell with no such path is remote.
  return source.find(':') != std::string::npos && !std::filesystem::exists(source, ec);
}

int ImportRemoteCommand(const PellumFunctions& engine, const std::string& remote, const std::string& folder,
                        const std::string& newName) {
  std::u16string errorText;
  InstallStopHandler();
  // Without --dest an empty string is passed; a given folder is made absolute first.
  const std::u16string where = folder.empty() ? std::u16string() : U16(AbsolutePath(folder));
  const int32_t result = engine.ImportOffsite(U16(remote).c_str(), where.c_str(), U16(newName).c_str(),
                                              OnOffsiteMessage, &errorText);
  if (result != 1) Complain(errorText.empty() ? "Fail to import a profile from the offsite copy!" : U8(errorText));
  return Finish("import", result == 1, "Import profile from the offsite copy successfully!");
}

}  // namespace tarnwell_cli
