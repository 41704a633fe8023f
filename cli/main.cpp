// tarnwell-cli: the command-line front end over the engine's exported functions.
#include <CLI/CLI.hpp>

#include <iostream>

#include "commands.h"
#include "engine_library.h"
#include "extras.h"
#include "json_output.h"
#include "schedule.h"
#include "terminal.h"
#include "text.h"

using namespace tarnwell_cli;

namespace {

// Help text only: the codes themselves come from kSuccess, kFailure, kUsage and StoppedExitCode,
// so a change there has to be repeated here. The three stop codes follow the shell convention of
// 128 plus the signal number (1, 2, 15).
const char* kExitCodes =
    "Exit codes:\n"
    "  0    success (verify: every set file checked is sound)\n"
    "  1    failure (the engine's error text is on standard error; verify: damage found)\n"
    "  2    usage error (bad or missing arguments)\n"
    "  129  stopped by SIGHUP (the engine was asked to stop and has returned)\n"
    "  130  stopped by Ctrl-C (likewise)\n"
    "  143  stopped by SIGTERM (likewise)\n";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tarnwell-cli: back up and restore with Tarnwell profiles from the command line."};
  // The footer is printed with the help text; --help, like any parse error, ends through app.exit
  // below.
  app.footer(kExitCodes);
  // Exactly one subcommand must be given; this lets get_subcommands().front() further down run
  // without a check for an empty list, and a bare tarnwell-cli call ends as a usage error.
  app.require_subcommand(1);
  // TARNWELL_VERSION must be a string literal defined at build time, since it is joined to the
  // text by literal concatenation.
  app.set_version_flag("--version", "tarnwell-cli " TARNWELL_VERSION);
  // g_quiet and g_json are globals that parsing fills in and that the command functions and
  // callbacks read, so they are set before any command runs.
  app.add_flag("-q,--quiet", g_quiet, "No progress display and no success messages");
  app.add_flag("--json", g_json, "One JSON object per line on standard output (progress, warnings, results)");
  // Options a subcommand does not know are passed up to the main command, so -q and --json also
  // work after the subcommand, as in tarnwell-cli backup home --json.
  app.fallthrough();

  // No arguments and no kept pointer: every subcommand is dispatched by its name after parsing.
  app.add_subcommand("profiles", "List the profiles, one name per line");

  // One string serves as NAME for several subcommands; this works because only one subcommand is
  // parsed in a run.
  std::string name;
  auto* show = app.add_subcommand("show", "Show a profile and its time points");
  show->add_option("NAME", name, "Profile name")->required();

  SaveArgs save;
  auto* saveCmd = app.add_subcommand("save", "Create or replace a profile (its earlier backups stay restorable)");
  saveCmd->add_option("NAME", save.name, "Profile name")->required();
  saveCmd->add_option("--method", save.method, "Backup method")
      ->required()->check(CLI::IsMember({"full", "incremental", "differential"}));
  // expected(1, -1) takes one or more values after a single --source, up to the next option.
  saveCmd->add_option("--source", save.sources, "Files and folders to back up (one or more)")
      ->required()->expected(1, -1);
  saveCmd->add_option("--dest", save.destination, "Folder that receives the backup set files")->required();
  saveCmd->add_option("--level", save.level, "Compression level (default normal)")
      ->check(CLI::IsMember({"none", "normal", "high", "max"}));
  // Each --exclude takes exactly one pattern, so a following word is not swallowed; repeat the
  // option for more.
  saveCmd->add_option("--exclude", save.excludes,
                      "Leave out what matches this glob pattern (repeatable): *.o, node_modules/, /home/me/.cache, "
                      "src/**/generated/")
      ->allow_extra_args(false);
  // Whole numbers from 1 to 65536 only; a value outside the range is a usage error.
  saveCmd->add_option("--margin", save.margin, "Warn when the destination would keep less free space (GB, default 1)")
      ->check(CLI::Range(1, 65536));
  auto* offsiteOption = saveCmd->add_option("--offsite", save.offsite,
                                            "Also keep every backup in this rclone remote folder (REMOTE:FOLDER)");
  // --no-offsite together with --offsite is a parse error, which exits with the usage code.
  saveCmd->add_flag("--no-offsite", save.noOffsite, "Keep no offsite copy any more")->excludes(offsiteOption);

  auto* deleteCmd = app.add_subcommand("delete", "Delete a profile (its backup set files stay)");
  deleteCmd->add_option("NAME", name, "Profile name")->required();

  bool scheduled = false;
  auto* backup = app.add_subcommand("backup", "Run a backup of a profile");
  backup->add_option("NAME", name, "Profile name")->required();
  backup->add_flag("--scheduled", scheduled, "Run by a schedule: a failure is also sent as a desktop notification");
  bool dryRun = false;
  // --dry-run never reaches the engine's backup: the dispatch below sends it to
  // ListSourcesCommand.
  backup->add_flag("--dry-run", dryRun, "Store nothing: list what the backup would store (as ls-sources)");

  auto* lsSources = app.add_subcommand("ls-sources", "List every file and folder a backup of the profile would store");
  lsSources->add_option("NAME", name, "Profile name")->required();

  PruneArgs prune;
  auto* pruneCmd = app.add_subcommand(
      "prune", "Remove the set files (and seals) of all but the newest N version chains, whole chains only");
  pruneCmd->add_option("NAME", prune.name, "Profile name")->required();
  // PositiveNumber rejects 0 and negatives, so at least one chain stays.
  pruneCmd->add_option("--keep-chains", prune.keepChains, "How many of the newest chains stay (1 or more)")
      ->required()->check(CLI::PositiveNumber);
  pruneCmd->add_flag("--dry-run", prune.dryRun, "Remove nothing: say what would be removed");

  ScheduleArgs schedule;
  auto* scheduleCmd = app.add_subcommand(
      "schedule", "Run a profile's backup by a systemd user timer: --daily HH:MM, --hourly, --weekly DAY HH:MM or --off");
  scheduleCmd->add_option("NAME", schedule.name, "Profile name")->required();
  // The group makes --daily, --hourly, --weekly and --off mutually exclusive: require_option(1)
  // below demands exactly one of the four.
  auto* when = scheduleCmd->add_option_group("when", "How often");
  when->add_option("--daily", schedule.daily, "Every day at HH:MM");
  when->add_flag("--hourly", schedule.hourly, "At the start of every hour");
  // expected(2) reads two values, the day and the time, as in --weekly Mon 02:30.
  when->add_option("--weekly", schedule.weekly, "Every week on DAY (Mon … Sun) at HH:MM")->expected(2);
  when->add_flag("--off", schedule.off, "No schedule: the timer is removed");
  when->require_option(1);

  auto* timepoints = app.add_subcommand("timepoints", "List a profile's time points: number, time, set file");
  timepoints->add_option("NAME", name, "Profile name")->required();

  RestoreArgs restore;
  auto* restoreCmd = app.add_subcommand("restore", "Restore a time point of a profile");
  restoreCmd->add_option("NAME", restore.name, "Profile name")->required();
  // Exactly one of --set, --point and --latest must be given, checked by require_option(1) below.
  auto* which = restoreCmd->add_option_group("time point", "Which time point");
  which->add_option("--set", restore.setPath, "Set file of the time point");
  which->add_option("--point", restore.point, "Time point number, as timepoints lists it")->check(CLI::PositiveNumber);
  which->add_flag("--latest", restore.latest, "The most recent time point");
  which->require_option(1);
  // Exactly one target: --in-place leaves restore.to empty, which RestoreCommand turns into an
  // empty destination string.
  auto* where = restoreCmd->add_option_group("target", "Where to restore");
  where->add_option("--to", restore.to, "Restore below this folder (created when missing)");
  where->add_flag("--in-place", restore.inPlace, "Restore to the original locations");
  where->require_option(1);
  // expected(1) with TakeAll: each --include takes one path and repeated options all collect into
  // restore.includes.
  restoreCmd->add_option("--include", restore.includes,
                         "Restore only this item (a full path as backed up; a folder with everything below it); "
                         "repeat for more")->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  ListArgs list;
  auto* lsCmd = app.add_subcommand("ls", "List the items of a time point: kind, size, last-write time, path");
  lsCmd->add_option("NAME", list.name, "Profile name")->required();
  // PATH is optional; left out, ListCommand passes an empty path to the engine.
  lsCmd->add_option("PATH", list.path, "Only this item and everything below it (a full path as backed up)");
  auto* lsWhich = lsCmd->add_option_group("time point", "Which time point");
  lsWhich->add_option("--point", list.point, "Time point number, as timepoints lists it")->check(CLI::PositiveNumber);
  lsWhich->add_flag("--latest", list.latest, "The most recent time point");
  lsWhich->require_option(1);

  VersionsArgs versions;
  auto* versionsCmd = app.add_subcommand(
      "versions", "List the distinct versions of one path over every time point: first point, its time, size, SHA-256");
  versionsCmd->add_option("NAME", versions.name, "Profile name")->required();
  versionsCmd->add_option("PATH", versions.path, "A full path as backed up")->required();

  auto* adoptCmd = app.add_subcommand(
      "adopt", "Record the backup set files of a profile's name found in its destination (complete sets only)");
  adoptCmd->add_option("NAME", name, "Profile name")->required();

  std::string importSource, importName;
  auto* importCmd = app.add_subcommand(
      "import", "Create a profile from the profile copy kept beside its backup set files, and adopt the sets");
  importCmd->add_option("DIR", importSource,
                        "Folder holding the backup set files and the profile copy, the copy, or an offsite copy "
                        "(REMOTE:FOLDER)")
      ->required();
  importCmd->add_option("--name", importName, "Name of the new profile (default: the copy's name)");
  std::string importDest;
  importCmd->add_option("--dest", importDest,
                        "From an offsite copy: the folder that receives the set files (default: the destination "
                        "the copy records)");

  bool offsiteCheck = false;
  auto* offsiteCmd = app.add_subcommand(
      "offsite", "Copy what the profile's offsite copy lacks; --check also checks every file there against its seal");
  offsiteCmd->add_option("NAME", name, "Profile name")->required();
  offsiteCmd->add_flag("--check", offsiteCheck, "Check every file of the offsite copy (reads them back)");

  VerifyArgs verify;
  auto* verifyCmd = app.add_subcommand(
      "verify", "Check set files (reads only): NAME [--point N | --all], or one or more SETFILEs");
  verifyCmd->add_option("TARGET", verify.targets, "A profile name, or set files (a path or a name ending in .twa)")
      ->required()->expected(1, -1);
  auto* scope = verifyCmd->add_option_group("scope", "For a profile, at most one of (default: the latest time point)");
  scope->add_option("--point", verify.point, "Time point number")->check(CLI::PositiveNumber);
  scope->add_flag("--all", verify.all, "Every set file of every chain");
  // require_option(0, 1) allows neither or one of --point and --all, never both.
  scope->require_option(0, 1);

  try {
    // The char pointers collected next point into the buffers of these strings, so arguments must
    // stay alive and unchanged until parse returns.
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& argument : arguments) utf8.push_back(argument.data());
    app.parse(static_cast<int>(utf8.size()), utf8.data());
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error text and returns 0 for --help and --version,
    // which map to kSuccess; every other parse failure maps to kUsage.
    int code = app.exit(e);
    return code == 0 ? kSuccess : kUsage;
  }

  PellumFunctions engine;
  std::string missing;
  // The engine is bound only after parsing, so --help, --version and usage errors work even
  // without the engine library; missing names what could not be bound.
  if (!BindEngine(engine, missing)) {
    Complain("the engine library lacks " + missing + "; cannot start.");
    return kFailure;
  }
  // Engine text and the warning handler are set up once, before any command can make an engine
  // call that reports messages.
  UseEngineText(engine);
  InstallWarningHandler();

  // front() never meets an empty list, since require_subcommand(1) already turned that case into a
  // usage error.
  auto* chosen = app.get_subcommands().front();
  const std::string command = chosen->get_name();
  if (command == "profiles") return ListProfilesCommand(engine);
  if (command == "show") return ShowCommand(engine, name);
  if (command == "save") return SaveCommand(engine, save);
  if (command == "delete") return DeleteCommand(engine, name);
  if (command == "backup")
    return dryRun ? ListSourcesCommand(engine, name) : BackupCommand(engine, name, g_quiet, scheduled);
  if (command == "ls-sources") return ListSourcesCommand(engine, name);
  if (command == "prune") return PruneCommand(engine, prune);
  if (command == "schedule") return ScheduleCommand(engine, schedule);
  if (command == "timepoints") return TimePointsCommand(engine, name);
  if (command == "restore") return RestoreCommand(engine, restore, g_quiet);
  if (command == "verify") return VerifyCommand(engine, verify, g_quiet);
  if (command == "adopt") return AdoptCommand(engine, name);
  if (command == "import") {
    // A source with a colon that is no existing local path is taken as REMOTE:FOLDER and goes to
    // the offsite import.
    if (IsRemoteSource(importSource)) return ImportRemoteCommand(engine, importSource, importDest, importName);
    // --dest is rejected for a local import rather than ignored, returning the usage code before
    // the engine is called.
    if (!importDest.empty()) {
      Complain("--dest applies to an import from an offsite copy (REMOTE:FOLDER) only.");
      return kUsage;
    }
    return ImportCommand(engine, importSource, importName);
  }
  if (command == "offsite") return OffsiteCommand(engine, name, offsiteCheck);
  if (command == "ls") return ListCommand(engine, list);
  if (command == "versions") return VersionsCommand(engine, versions);
  // Reached only by a subcommand added above but left out of this dispatch.
  return kUsage;
}
