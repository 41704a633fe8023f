// Drives the engine only through PellumProcAddress, as the front ends do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "pellum/pellum.h"
#include "pellum/pellum_binding.h"
#include "testing/profile_bytes.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tarnwell_testing::ProfileBytes;
using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::WriteFile;

// Every buffer handed to the engine is prefilled with this unit, so a test can tell which slots or
// fields a call wrote and which it left as they were.
constexpr char16_t kFill = 0xBEEF;  // caller content the engine must leave alone

// One slot more than PELLUM_MAX_SLOTS: the extra slot must still hold kFill after a listing, which
// shows the engine never wrote past the last slot a caller owns.
struct Slots {
  std::unique_ptr<PellumSlot[]> slots{new PellumSlot[PELLUM_MAX_SLOTS + 1]};
  // The slots are contiguous char16_t arrays, so one fill from the first unit covers all
  // (PELLUM_MAX_SLOTS + 1) * PELLUM_SLOT_UNITS units.
  Slots() { std::fill(&slots[0][0], &slots[0][0] + (PELLUM_MAX_SLOTS + 1) * PELLUM_SLOT_UNITS, kFill); }
  PellumSlot* get() { return slots.get(); }
  // Stops at the first zero unit, or at the slot's end when there is none, because a text of
  // exactly PELLUM_SLOT_UNITS units fills its slot without a terminator.
  std::u16string Text(int i) const {
    const char16_t* slot = slots[i];
    size_t length = 0;
    while (length < PELLUM_SLOT_UNITS && slot[length] != 0) ++length;
    return std::u16string(slot, length);
  }
};

// Fills the whole record with kFill units, the integer fields too (sizeof / 2 counts char16_t
// units), so a failed load can be seen to leave every field untouched.
std::unique_ptr<ProfileExchange> Record() {
  auto record = std::make_unique<ProfileExchange>();
  std::fill(reinterpret_cast<char16_t*>(record.get()),
            reinterpret_cast<char16_t*>(record.get()) + sizeof(ProfileExchange) / 2, kFill);
  return record;
}

// Zeroes the slot before copying, so the unused units are zero padding; a text longer than the
// slot is cut to PELLUM_SLOT_UNITS units and then has no terminator.
void Put(char16_t* slot, const std::u16string& text) {
  std::fill(slot, slot + PELLUM_SLOT_UNITS, 0);
  std::copy_n(text.data(), std::min<size_t>(text.size(), PELLUM_SLOT_UNITS), slot);
}

class Exports : public ::testing::Test {
 protected:
  // Bind and BindFurther write the names of any functions they could not find into missing, which
  // is printed when binding fails; the profile folder is taken from XDG_DATA_HOME.
  void SetUp() override {
    std::string missing;
    ASSERT_TRUE(m_engine.Bind(missing)) << missing;
    ASSERT_TRUE(m_engine.BindFurther(missing)) << missing;
    m_data = std::getenv("XDG_DATA_HOME");
    m_folder = m_data / "Tarnwell";
    // Each test starts with an empty profile folder.
    std::error_code ec;
    fs::remove_all(m_folder, ec);
    fs::create_directories(m_folder);
  }
  // Snapshot of every path under root, compared before and after the refused names to show that no
  // file, folder or lock file was created or removed.
  std::set<std::string> Tree(const fs::path& root) const {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) entries.insert(entry.path().string());
    return entries;
  }

  PellumFunctions m_engine;
  fs::path m_data, m_folder;
};

// One profile through its whole life: saved, listed without its extension, loaded, saved again
// with changes, and deleted, after which every call finds nothing.
TEST_F(Exports, SaveListLoadModifyAndDelete) {
  auto record = Record();
  record->method = PELLUM_METHOD_INCREMENTAL;
  record->sourceCount = 2;
  Put(record->sources[0], u"/home/ana/Documents");
  Put(record->sources[1], u"/home/ana/caf\u00e9");
  Put(record->destination, u"/mnt/backup");
  record->compressionLevel = 5;
  record->freeSpaceMargin = 3;
  ASSERT_EQ(1, m_engine.SaveProfile(u"Docs", record.get()));
  // The expected size is a fixed part plus 2048 bytes for each stored source; SlotsAreBounded uses
  // the same formula with 512 sources.
  EXPECT_EQ(4129u + 2 * 2048, fs::file_size(m_folder / "Docs.dat"));

  Slots names;
  ASSERT_EQ(1, m_engine.ListProfiles(names.get()));
  EXPECT_EQ(u"Docs", names.Text(0));
  // Only one profile exists, so the second slot must still hold the caller's fill.
  EXPECT_EQ(kFill, names.slots[1][0]);

  auto loaded = Record();
  ASSERT_EQ(1, m_engine.LoadProfile(u"Docs", loaded.get()));
  EXPECT_EQ(PELLUM_METHOD_INCREMENTAL, loaded->method);
  EXPECT_EQ(2, loaded->sourceCount);
  // Whole slots are compared, so the loaded slots must also carry the same zero padding that Put
  // wrote, not only the same text.
  EXPECT_EQ(0, std::memcmp(record->sources, loaded->sources, 2 * sizeof(PellumSlot)));
  EXPECT_EQ(kFill, loaded->sources[2][0]);  // slots beyond the count keep the caller's content
  EXPECT_EQ(0, std::memcmp(record->destination, loaded->destination, sizeof(PellumSlot)));
  EXPECT_EQ(5, loaded->compressionLevel);
  EXPECT_EQ(3, loaded->freeSpaceMargin);

  loaded->method = PELLUM_METHOD_DIFFERENTIAL;
  // Lowering the count to 1 makes the save keep sources[0] alone; the second source is dropped
  // from the file.
  loaded->sourceCount = 1;
  Put(loaded->destination, u"/mnt/other");
  ASSERT_EQ(1, m_engine.SaveProfile(u"Docs", loaded.get()));
  auto modified = Record();
  ASSERT_EQ(1, m_engine.LoadProfile(u"Docs", modified.get()));
  EXPECT_EQ(PELLUM_METHOD_DIFFERENTIAL, modified->method);
  EXPECT_EQ(1, modified->sourceCount);
  EXPECT_EQ(std::u16string(u"/mnt/other"), modified->destination);

  EXPECT_NE(0, m_engine.DeleteProfile(u"Docs"));
  // The profile is gone, so the second delete fails with the not-found error.
  EXPECT_EQ(0, m_engine.DeleteProfile(u"Docs"));
  EXPECT_EQ(0, m_engine.ListProfiles(Slots().get()));
  auto untouched = Record();
  EXPECT_EQ(0, m_engine.LoadProfile(u"Docs", untouched.get()));
  EXPECT_EQ(kFill, untouched->sources[0][0]);
  // The method field was filled with two kFill units; seeing them both means the failed load wrote
  // nothing into the record.
  EXPECT_EQ(static_cast<int32_t>(0xBEEFBEEF), untouched->method);
}

// SaveNamedProfile clamps the requested 600 sources to PELLUM_MAX_SLOTS, so only the 512 slots the
// record has are read.
TEST_F(Exports, SlotsAreBounded) {
  auto record = Record();
  record->method = 0;
  record->sourceCount = 600;
  // Cycles through the letters A to Z, giving each source a short text of its own.
  for (int i = 0; i < PELLUM_MAX_SLOTS; ++i) Put(record->sources[i], u"/src/" + std::u16string(1, u'A' + i % 26));
  const std::u16string longest(PELLUM_SLOT_UNITS, u'd');
  Put(record->sources[0], longest);
  Put(record->destination, longest);
  // The extreme values must come back unchanged; the margin goes through uint32_t on save and back
  // to int32_t on load.
  record->compressionLevel = -1;
  record->freeSpaceMargin = 65536;
  // A destination that long leaves no room for set file names: refused.
  EXPECT_EQ(0, m_engine.SaveProfile(u"Many", record.get()));
  EXPECT_FALSE(fs::exists(m_folder / "Many.dat"));
  // A destination 40 units shorter leaves room for set file names, so the same record is accepted
  // this time.
  const std::u16string roomy(PELLUM_SLOT_UNITS - 40, u'd');
  Put(record->destination, roomy);
  ASSERT_EQ(1, m_engine.SaveProfile(u"Many", record.get()));
  EXPECT_EQ(4129u + 512 * 2048, fs::file_size(m_folder / "Many.dat"));

  auto loaded = Record();
  ASSERT_EQ(1, m_engine.LoadProfile(u"Many", loaded.get()));
  // The 600 requested sources were stored as 512.
  EXPECT_EQ(512, loaded->sourceCount);
  // A 260-unit text fills its slot and has no terminator.
  EXPECT_EQ(roomy, std::u16string(loaded->destination));
  // That source fills its slot with no terminator, so it is compared over the full slot width.
  EXPECT_EQ(longest, std::u16string(loaded->sources[0], PELLUM_SLOT_UNITS));
  EXPECT_EQ(-1, loaded->compressionLevel);
  EXPECT_EQ(65536, loaded->freeSpaceMargin);

  // A file written elsewhere may hold more sources than a record has slots.
  std::vector<std::u16string> sources(600, u"/s");
  // A file holding 600 sources loads, but LoadNamedProfile copies only the first PELLUM_MAX_SLOTS
  // of them into the record.
  WriteFile(m_folder / "Big.dat", ProfileBytes(u"Big", sources, 0, u"/d", 1, 1000, 0, 0, {}));
  ASSERT_EQ(1, m_engine.LoadProfile(u"Big", loaded.get()));
  EXPECT_EQ(512, loaded->sourceCount);

  // More profiles than slots: never a slot past the 512th.
  for (int i = 0; i < 520; ++i) WriteFile(m_folder / ("p" + std::to_string(i) + ".dat"), "");
  Slots names;
  EXPECT_EQ(PELLUM_MAX_SLOTS, m_engine.ListProfiles(names.get()));
  // The extra 513th slot must keep its fill.
  EXPECT_EQ(kFill, names.slots[PELLUM_MAX_SLOTS][0]);
}

// An empty name is accepted and stored as ".dat"; notes.txt fails the extension check, so it is
// not listed.
TEST_F(Exports, EmptyNameAndEscapingNames) {
  auto record = Record();
  record->sourceCount = 0;
  Put(record->destination, u"");
  ASSERT_EQ(1, m_engine.SaveProfile(u"", record.get()));
  EXPECT_TRUE(fs::exists(m_folder / ".dat"));
  WriteFile(m_folder / "notes.txt", "not a profile");
  Slots names;
  ASSERT_EQ(1, m_engine.ListProfiles(names.get()));
  EXPECT_EQ(u"", names.Text(0));
  EXPECT_EQ(0, names.slots[0][0]);

  // This file sits one level above the profile folder, where a name such as "../victim" would land
  // if it were not refused.
  WriteFile(m_data / "victim.dat", "keep");
  const auto before = Tree(m_data.parent_path());
  // Each name either leaves the profile folder or holds a separator, and every export that takes a
  // profile name refuses it: the count-returning ones give 0, while ListSetChains,
  // ListTimePointItems and ListPathVersions give -1.
  for (const char16_t* name : {u"../victim", u"..", u".", u"a/b", u"/tmp/x", u"a\\b"}) {
    EXPECT_EQ(0, m_engine.SaveProfile(name, record.get()));
    EXPECT_EQ(0, m_engine.LoadProfile(name, record.get()));
    EXPECT_EQ(0, m_engine.DeleteProfile(name));
    EXPECT_EQ(0, m_engine.ListTimePoints(name, Slots().get(), Slots().get()));
    int32_t chains[PELLUM_MAX_SLOTS];
    EXPECT_EQ(-1, m_engine.ListSetChains(name, Slots().get(), chains, nullptr, nullptr));
    EXPECT_EQ(0, m_engine.ResolveTimePoint(name, u"/tmp/x_full_c1_s1.twa", Slots().get(), nullptr, nullptr));
    EXPECT_EQ(-1, m_engine.ListTimePointItems(name, u"/tmp/x_full_c1_s1.twa", u"", PELLUM_LIST_BELOW, nullptr,
                                              nullptr, nullptr));
    EXPECT_EQ(-1, m_engine.ListPathVersions(name, u"/tmp/x", nullptr, nullptr, nullptr));
  }
  // An unchanged tree means no refused call created a profile, lock or extra, and none deleted
  // anything.
  EXPECT_EQ(before, Tree(m_data.parent_path()));
  EXPECT_EQ("keep", ReadFile(m_data / "victim.dat"));

  // None of 0, 999 or -1 is an exported ordinal, so no address is returned for them.
  EXPECT_EQ(nullptr, PellumProcAddress(0));
  EXPECT_EQ(nullptr, PellumProcAddress(999));
  EXPECT_EQ(nullptr, PellumProcAddress(-1));
}

// The chains are {full, inc, gone}, an empty chain, and {full2}; the set file for gone is never
// written, so it stands for a set deleted from the drive.
TEST_F(Exports, TimePointsSurviveSavingTheProfile) {
  TempDir sets;
  const std::u16string dest = tarnwell_testing::U16(sets.path().string());
  const std::u16string full = dest + u"/Hist_full_c1_s1.twa", inc = dest + u"/Hist_inc_c1_s2.twa",
                       gone = dest + u"/Hist_inc_c1_s3.twa", full2 = dest + u"/Hist_full_c2_s1.twa";
  WriteFile(sets / "Hist_full_c1_s1.twa", "a");
  WriteFile(sets / "Hist_inc_c1_s2.twa", "b");
  WriteFile(sets / "Hist_full_c2_s1.twa", "c");
  WriteFile(m_folder / "Hist.dat",
            ProfileBytes(u"Hist", {u"/src"}, 1, dest, 1, 1000, -1, 1, {{full, inc, gone}, {}, {full2}}));

  const std::regex timePoint("[0-9]{4}-[0-9]{2}-[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}");
  auto check = [&] {
    Slots paths, times;
    // Four paths: three from the first chain, none from the empty one and one from the third,
    // listed in chain order.
    ASSERT_EQ(4, m_engine.ListTimePoints(u"Hist", paths.get(), times.get()));
    EXPECT_EQ(full, paths.Text(0));
    EXPECT_EQ(inc, paths.Text(1));
    EXPECT_EQ(gone, paths.Text(2));
    EXPECT_EQ(full2, paths.Text(3));
    for (int i : {0, 1, 3}) EXPECT_TRUE(std::regex_match(tarnwell_testing::U8(times.Text(i)), timePoint)) << i;
    // TimePointOf fails on the missing file, so its time slot keeps the caller's fill.
    EXPECT_EQ(kFill, times.slots[2][0]);  // a deleted set keeps the caller's text
    EXPECT_EQ(kFill, paths.slots[4][0]);
  };
  check();

  // The further exports see the same history, chain by chain.
  Slots chainPaths, resolved;
  int32_t chains[PELLUM_MAX_SLOTS] = {};
  ASSERT_EQ(4, m_engine.ListSetChains(u"Hist", chainPaths.get(), chains, nullptr, nullptr));
  // The fourth path reports 3, so the empty second chain still counts in the numbering.
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 3}), std::vector<int32_t>(chains, chains + 4));
  EXPECT_EQ(gone, chainPaths.Text(2));
  // Resolving inc gives its chain up to and including itself: the full set first, then inc.
  ASSERT_EQ(2, m_engine.ResolveTimePoint(u"Hist", inc.c_str(), resolved.get(), nullptr, nullptr));
  EXPECT_EQ(full, resolved.Text(0));
  EXPECT_EQ(inc, resolved.Text(1));
  std::vector<std::u16string> errors;
  // Collects each MSG_ERROR_TEXT value into the vector passed as context, and returns 0 for every
  // message.
  const EngineCallback collect = [](int32_t message, void* value, void* context) -> int32_t {
    if (message == MSG_ERROR_TEXT) static_cast<std::vector<std::u16string>*>(context)->push_back(static_cast<const char16_t*>(value));
    return 0;
  };
  // The deleted set cannot be resolved; exactly one error text reaches the callback, and it
  // carries R36.
  EXPECT_EQ(0, m_engine.ResolveTimePoint(u"Hist", gone.c_str(), resolved.get(), collect, &errors));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::u16string::npos, errors[0].find(u"R36")) << tarnwell_testing::U8(errors[0]);
  // "a" is no backup set: the check gives up and says why.
  PellumSetReport report{};
  std::vector<std::u16string> damage;
  const PellumDamageCallback note = [](const char16_t*, const char16_t* text, void* context) {
    static_cast<std::vector<std::u16string>*>(context)->push_back(text);
  };
  // The set file holds the single byte "a", so the check reports it as unreadable and sends one
  // damage note that says it is too short.
  EXPECT_EQ(0, m_engine.VerifySetFile(full.c_str(), &report, note, &damage));
  EXPECT_EQ(0, report.readable);
  ASSERT_EQ(1u, damage.size());
  EXPECT_NE(std::u16string::npos, damage[0].find(u"too short")) << tarnwell_testing::U8(damage[0]);

  // Names that are not UTF-8 round-trip through the engine's conversion.
  const std::string native = "caf\xc3\xa9 \xff\xfe.txt";
  char16_t wide[16];
  ASSERT_EQ(11, m_engine.TextFromNative(native.data(), static_cast<int32_t>(native.size()), wide, 16));
  EXPECT_EQ(std::u16string(u"caf\u00e9 \xdcff\xdcfe.txt"), std::u16string(wide, 11));
  // With a null output and a capacity of 0, the call only returns the needed count: the 2 bytes
  // "ca" need 2 units.
  EXPECT_EQ(2, m_engine.TextFromNative(native.data(), 2, nullptr, 0));  // a size query writes nothing
  char back[16];
  // The escape units turn back into their original bytes, so all 12 bytes come back unchanged.
  ASSERT_EQ(static_cast<int32_t>(native.size()), m_engine.TextToNative(wide, 11, back, 16));
  EXPECT_EQ(native, std::string(back, native.size()));

  // Saving the profile keeps its history and its name-clash flag.
  auto record = Record();
  // Load and save with only the method changed: SaveNamedProfile carries over the existing file's
  // chains and name-clash flag, so the file differs from the one first written only in the method
  // argument.
  ASSERT_EQ(1, m_engine.LoadProfile(u"Hist", record.get()));
  record->method = PELLUM_METHOD_DIFFERENTIAL;
  ASSERT_EQ(1, m_engine.SaveProfile(u"Hist", record.get()));
  check();
  EXPECT_EQ(ProfileBytes(u"Hist", {u"/src"}, 2, dest, 1, 1000, -1, 1, {{full, inc, gone}, {}, {full2}}),
            ReadFile(m_folder / "Hist.dat"));

  // Under a new name the profile starts without history.
  ASSERT_EQ(1, m_engine.SaveProfile(u"Renamed", record.get()));
  EXPECT_EQ(0, m_engine.ListTimePoints(u"Renamed", Slots().get(), Slots().get()));
  // An unknown profile lists nothing and fails quietly with 0.
  EXPECT_EQ(0, m_engine.ListTimePoints(u"Missing", Slots().get(), Slots().get()));

  // Renaming moves the history with the profile; a taken, invalid or unknown
  // name changes nothing.
  auto rename = reinterpret_cast<PfnRenameProfile>(PellumProcAddress(PELLUM_RENAME_PROFILE));
  ASSERT_NE(nullptr, rename);
  const std::string before = ReadFile(m_folder / "Hist.dat");
  // Renamed is taken and Hist is the profile's own name, so both give R46; a/b and .. are refused
  // names. Each failure must leave Hist.dat byte for byte as it was.
  for (const char16_t* refused : {u"Renamed", u"a/b", u"..", u"Hist"}) {
    EXPECT_EQ(0, rename(u"Hist", refused)) << tarnwell_testing::U8(refused);
    EXPECT_EQ(before, ReadFile(m_folder / "Hist.dat"));
  }
  // An unknown old name fails as not found, before any lock is taken or any file is written.
  EXPECT_EQ(0, rename(u"Missing", u"Other"));
  EXPECT_FALSE(fs::exists(m_folder / "Other.dat"));
  auto lastError = reinterpret_cast<PfnLastProfileError>(PellumProcAddress(PELLUM_LAST_PROFILE_ERROR));
  PellumSlot why{};
  EXPECT_EQ(0, rename(u"Hist", u"Renamed"));
  ASSERT_EQ(1, lastError(&why));
  EXPECT_EQ(u"Error R46:A backup profile of this name exists already.", PellumTakeSlot(why));
  {
    // A run of either name holds its lock: refused with R40.
    const int holder = open((m_folder / "History.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(0, flock(holder, LOCK_EX | LOCK_NB));
    EXPECT_EQ(0, rename(u"Hist", u"History"));
    ASSERT_EQ(1, lastError(&why));
    EXPECT_EQ(0, PellumTakeSlot(why).rfind(u"Error R40:The profile \"History\" is in use", 0));
    close(holder);
  }
  EXPECT_EQ(before, ReadFile(m_folder / "Hist.dat"));
  // What lies beside the profile and the copy beside the sets follow the name.
  WriteFile(m_folder / "Hist.lastrun", "started=1\n");
  WriteFile(sets.path() / "Hist.tarnwell-profile", "an older copy");
  ASSERT_EQ(1, rename(u"Hist", u"History"));
  EXPECT_FALSE(fs::exists(m_folder / "Hist.dat"));
  // The seal file moves with the profile: it is deleted for the old path and exists for the new
  // one.
  EXPECT_FALSE(fs::exists(m_folder / "Hist.dat.sha256"));
  EXPECT_TRUE(fs::exists(m_folder / "History.dat.sha256"));
  EXPECT_EQ("started=1\n", ReadFile(m_folder / "History.lastrun"));
  EXPECT_FALSE(fs::exists(m_folder / "Hist.lastrun"));
  EXPECT_FALSE(fs::exists(sets.path() / "Hist.tarnwell-profile"));
  // The copy beside the sets is rewritten under the new name with the renamed profile's bytes, and
  // the old copy is deleted.
  EXPECT_EQ(ReadFile(m_folder / "History.dat"), ReadFile(sets.path() / "History.tarnwell-profile"));
  EXPECT_EQ(ProfileBytes(u"History", {u"/src"}, 2, dest, 1, 1000, -1, 1, {{full, inc, gone}, {}, {full2}}),
            ReadFile(m_folder / "History.dat"));
  Slots paths, times;
  // The history moved with the profile: the same four time points are listed under the new name.
  ASSERT_EQ(4, m_engine.ListTimePoints(u"History", paths.get(), times.get()));
  EXPECT_EQ(full2, paths.Text(3));
}

// Every failed LoadProfile, SaveProfile or DeleteProfile leaves its numbered
// text for LastProfileError, on the calling thread only; a success clears it.
TEST_F(Exports, LastProfileErrorSaysWhyTheLastProfileCallFailed) {
  // Docs is saved with a real destination, so later saves and deletes of it get as far as the
  // lock; Bad.dat exists but cannot be parsed.
  TempDir sets;
  auto record = Record();
  record->method = PELLUM_METHOD_FULL;
  record->sourceCount = 1;
  Put(record->sources[0], u"/src");
  Put(record->destination, tarnwell_testing::U16(sets.path().string()));
  record->compressionLevel = -1;
  record->freeSpaceMargin = 1;
  ASSERT_EQ(1, m_engine.SaveProfile(u"Docs", record.get()));
  const std::string docs = ReadFile(m_folder / "Docs.dat");
  WriteFile(m_folder / "Bad.dat", "not a profile");
  auto tooLong = Record();
  *tooLong = *record;
  // The destination is 241 units: within a slot, but too long for set file paths, which triggers
  // R45.
  Put(tooLong->destination, u"/" + std::u16string(240, u'd'));
  const std::string folder = m_folder.string();

  // Another holder of the profile's run lock (as a run holds it).
  const int holder = open((m_folder / "Docs.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, flock(holder, LOCK_EX | LOCK_NB));
  const std::string r40 =
      "Error R40:The profile \"Docs\" is in use by another backup or restore; try again when it has ended.";
  // A case's expected text ending in "..." is matched as a prefix, because the rest depends on the
  // parser's message or the set path.
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    std::string text;  // the whole text, or its start when it ends with "..."
  };
  auto loaded = Record();
  // Missing profiles report not found with the full path; a refused name reports an incorrect
  // path, with the path it would have had; a null record gives R04 only after the name has passed.
  const Case cases[] = {
      {"save while held", [&] { return m_engine.SaveProfile(u"Docs", record.get()); }, r40},
      {"delete while held", [&] { return m_engine.DeleteProfile(u"Docs"); }, r40},
      {"load missing", [&] { return m_engine.LoadProfile(u"Gone", loaded.get()); },
       "Error R03:Fail to open backup settings file." + folder + "/Gone.dat was not found."},
      {"delete missing", [&] { return m_engine.DeleteProfile(u"Gone"); },
       "Error R03:Fail to open backup settings file." + folder + "/Gone.dat was not found."},
      {"load damaged", [&] { return m_engine.LoadProfile(u"Bad", loaded.get()); },
       "Error R03:Fail to open backup settings file...."},
      {"save over damaged", [&] { return m_engine.SaveProfile(u"Bad", record.get()); },
       "Error R03:Fail to open backup settings file...."},
      {"refused name", [&] { return m_engine.LoadProfile(u"../Docs", loaded.get()); },
       "Error R03:Fail to open backup settings file." + folder + "/../Docs.dat contains an incorrect path."},
      {"null name", [&] { return m_engine.DeleteProfile(nullptr); }, "Error R03:Fail to open backup settings file...."},
      {"null record", [&] { return m_engine.SaveProfile(u"New", nullptr); }, "Error R04:Backup setting is empty."},
      {"set paths too long", [&] { return m_engine.SaveProfile(u"Long", tooLong.get()); },
       "Error R45:Destination folder makes backup set file paths too long. Set file paths such as /ddd..."},
  };
  // Each text is read back right after its call, because the next profile call clears it on entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, c.call());
    Slots text;
    ASSERT_EQ(1, m_engine.LastProfileError(text.get()));
    const std::string got = tarnwell_testing::U8(text.Text(0));
    if (c.text.size() > 3 && c.text.compare(c.text.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(0u, got.rfind(c.text.substr(0, c.text.size() - 3), 0)) << got;
    } else {
      EXPECT_EQ(c.text, got);
    }
  }
  // The lock was taken before any write or delete, so Docs.dat is unchanged.
  EXPECT_EQ(docs, ReadFile(m_folder / "Docs.dat"));  // the refused save and delete changed nothing
  // DeleteNamedProfile checks that the profile exists before it locks, so no lock file is created
  // for a missing name.
  EXPECT_FALSE(fs::exists(m_folder / "Gone.lock"));  // a missing profile is not locked
  // CheckSetPathRoom refused the save before WriteProfileFile ran.
  EXPECT_FALSE(fs::exists(m_folder / "Long.dat"));
  // Closing the descriptor releases the flock, so Docs is free for the saves and deletes below.
  close(holder);

  // A success clears it; the slot is then left alone.
  ASSERT_EQ(1, m_engine.LoadProfile(u"Docs", loaded.get()));
  Slots untouched;
  // After a success there is no error to report, so the call returns 0 and leaves the caller's
  // slot filled.
  EXPECT_EQ(0, m_engine.LastProfileError(untouched.get()));
  EXPECT_EQ(kFill, untouched.slots[0][0]);
  EXPECT_EQ(0, m_engine.LastProfileError(nullptr));

  // Each thread has its own: a failure on another thread is not this one's.
  std::string other;
  // The error lives in thread_local storage: the other thread sees its own R03, while this
  // thread's record stays clear.
  std::thread([&] {
    if (m_engine.LoadProfile(u"Gone", Record().get()) == 0) {
      Slots text;
      if (m_engine.LastProfileError(text.get()) == 1) other = tarnwell_testing::U8(text.Text(0));
    }
  }).join();
  EXPECT_EQ(0u, other.rfind("Error R03:", 0)) << other;
  EXPECT_EQ(0, m_engine.LastProfileError(untouched.get()));

  // Once the holder has let go, the save and the delete go through.
  ASSERT_EQ(1, m_engine.SaveProfile(u"Docs", record.get()));
  EXPECT_NE(0, m_engine.DeleteProfile(u"Docs"));
  EXPECT_EQ(0, m_engine.LastProfileError(untouched.get()));
}

}  // namespace
