// A seeded mutation fuzzer over every reader of untrusted files: set files
// (restore of a full and of an incremental time point, an incremental backup
// whose base sets are damaged, verify) and profile files (load, time points,
// backup). Each case must end with a result or an error text: no crash, no
// hang, no unexpected exception, nothing written outside the restore folder,
// and a restore that succeeds only with content the sources really held.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "archive/verify.h"
#include "exports.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

constexpr unsigned kSeed = 20240611;
constexpr int kSetCases = 2000;
constexpr int kProfileCases = 700;

// Ends the process with the case's name when one case runs longer than a
// hang could be mistaken for work.
class CWatchdog {
 public:
  CWatchdog() : m_thread([this] { Watch(); }) {}
  ~CWatchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  void Enter(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_case = what;
    m_started = std::chrono::steady_clock::now();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done) {
      m_wake.wait_for(lock, std::chrono::milliseconds(200));
      if (!m_case.empty() && std::chrono::steady_clock::now() - m_started > std::chrono::seconds(20)) {
        std::fprintf(stderr, "hang: %s ran longer than 20 s\n", m_case.c_str());
        std::abort();
      }
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::string m_case;
  std::chrono::steady_clock::time_point m_started;
  std::thread m_thread;
};

// One damaged copy of good bytes. Most mutations aim where a reader takes its
// numbers from (the trailer's counts and offsets, an entry's sizes and
// offsets, the deleted-path section); the rest are blind.
std::string Mutate(const std::string& good, std::mt19937& random, bool isSet) {
  std::string bytes = good;
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
  const uint64_t interesting[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                                  bytes.size(), bytes.size() - 2097, bytes.size() / 4180,
                                  ~uint64_t{0}, ~uint64_t{0} / 4180 + 1, uint64_t{1} << 40};
  auto putNumber = [&](size_t at, int width) {
    if (at + width > bytes.size()) return;
    uint64_t value = random() % 3 ? interesting[pick(std::size(interesting))] : (uint64_t{random()} << 32 | random());
    if (random() % 4 == 0) value += static_cast<uint64_t>(static_cast<int>(random() % 9) - 4);
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };
  switch (random() % 8) {
    case 0:  // a few flipped bits anywhere
      for (int n = 1 + static_cast<int>(random() % 4); n > 0 && !bytes.empty(); --n) {
        bytes[pick(bytes.size())] ^= static_cast<char>(1 << (random() % 8));
      }
      break;
    case 1:  // cut short
      bytes.resize(pick(bytes.size()));
      break;
    case 2:  // grown: garbage appended or inserted
      if (random() % 2) {
        for (size_t n = 1 + pick(5000); n > 0; --n) bytes.push_back(static_cast<char>(random()));
      } else {
        bytes.insert(pick(bytes.size()), std::string(1 + pick(5000), static_cast<char>(random())));
      }
      break;
    case 3:  // a foreign file: random bytes, text, or nothing
      switch (random() % 3) {
        case 0: bytes.assign(pick(20000), '\0'); for (char& c : bytes) c = static_cast<char>(random()); break;
        case 1: bytes.assign(pick(9000), 'A'); break;
        default: bytes.clear();
      }
      break;
    default: {  // a number where a reader takes one
      if (isSet && bytes.size() >= 2097) {
        const size_t trailer = bytes.size() - 2097;
        const uint64_t tableOffset = [&] {
          uint64_t v = 0;
          for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[trailer + i]);
          return v;
        }();
        if (random() % 2 || tableOffset >= trailer) {
          putNumber(trailer + 8 * pick(6), 8);  // tableOffset .. changedCount
          if (random() % 4 == 0) bytes[trailer + 48] = static_cast<char>(random() % 4);  // set kind
        } else {
          const size_t entries = (trailer - tableOffset) / 4180;
          const size_t entry = tableOffset + 4180 * pick(entries);
          const size_t fields[] = {4096, 4100, 4108, 4148, 4156};  // attributes, sizes, offset, a time
          const size_t field = fields[pick(std::size(fields))];
          if (entries > 0) putNumber(entry + field, field == 4096 ? 4 : 8);
        }
      } else {
        // Profile: a count (sources, chains, sets of a chain) or any 4-byte word.
        putNumber(random() % 2 ? 2048 : pick(bytes.size() / 4) * 4, 4);
      }
    }
  }
  return bytes;
}

void WriteSet(const fs::path& path, const std::string& bytes) {
  if (fs::exists(path)) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  WriteFile(path, bytes);
  fs::permissions(path, fs::perms(0444));
}

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetWarningHandler([](const char16_t*, void*) {}, nullptr);
    fs::create_directories(m_dest);
    // Three time points of an incremental profile: full, then two
    // incremental sets with added, changed and deleted items.
    WriteFile(m_src / "a.txt", "alpha alpha alpha");
    WriteFile(m_src / "sub" / "b.txt", std::string(3000, 'b'));
    WriteFile(m_src / "sub" / "gone.txt", "deleted later");
    WriteFile(m_src / "empty.txt", "");
    TryMakeLink("a.txt", m_src / "link");  // where the system can make one
    Remember();
    SaveTestProfile(u"F", {m_src}, m_dest, -1, 1, PELLUM_METHOD_INCREMENTAL);
    ASSERT_EQ(RunBackup(u"F", nullptr, nullptr), 1);
    WriteFile(m_src / "a.txt", "alpha changed");
    fs::remove(m_src / "sub" / "gone.txt");
    WriteFile(m_src / "new" / "c.txt", "added");
    Remember();
    ASSERT_EQ(RunBackup(u"F", nullptr, nullptr), 1);
    WriteFile(m_src / "sub" / "b.txt", "bee");
    Remember();
    ASSERT_EQ(RunBackup(u"F", nullptr, nullptr), 1);
    const CBackupProfile profile = LoadTestProfile(u"F");
    ASSERT_EQ(profile.versionChains.size(), 1u);
    ASSERT_EQ(profile.versionChains[0].size(), 3u);
    for (const std::u16string& set : profile.versionChains[0]) {
      m_sets.push_back(U8(set));
      m_goodSets.push_back(ReadFile(m_sets.back()));
    }
    m_profilePath = U8(GetProfilePath(u"F"));
    m_goodProfile = ReadFile(m_profilePath);
  }
  void TearDown() override { platform::SetWarningHandler(nullptr, nullptr); }

  void Remember() {
    for (const auto& item : fs::recursive_directory_iterator(m_src)) {
      if (item.is_regular_file() && !item.is_symlink()) m_contents.insert(ReadFile(item.path()));
    }
    m_contents.insert("a.txt");  // the link's target text
  }

  // Puts every file back as the fixture made it and removes what a case wrote.
  void Reset() {
    for (size_t i = 0; i < m_sets.size(); ++i) {
      if (!fs::exists(m_sets[i]) || fs::file_size(m_sets[i]) != m_goodSets[i].size() ||
          ReadFile(m_sets[i]) != m_goodSets[i]) {
        WriteSet(m_sets[i], m_goodSets[i]);
      }
    }
    for (const auto& item : fs::directory_iterator(m_dest)) {
      if (std::find(m_sets.begin(), m_sets.end(), item.path().string()) == m_sets.end()) {
        RemoveTree(item.path());
      }
    }
    WriteFile(m_profilePath, m_goodProfile);
    RemoveTree(m_out);  // a damaged attribute word may have restored a read-only file
    fs::create_directories(m_out);
  }

  // A run ended with a result, or with exactly one error text of the engine's own.
  void ExpectCleanEnd(int result, const CallbackRecorder& recorder, const std::string& what) {
    ASSERT_FALSE(recorder.tokens.empty()) << what;
    EXPECT_EQ(recorder.tokens.back(), "P100") << what;
    if (result == 1) {
      EXPECT_TRUE(recorder.errors.empty()) << what;
      return;
    }
    ASSERT_EQ(recorder.errors.size(), 1u) << what;
    const std::string text = U8(recorder.errors[0]);
    EXPECT_FALSE(text.empty()) << what;
    EXPECT_EQ(text.find("Unexpected engine failure"), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find("ran out of memory"), std::string::npos) << what << ": " << text;
  }

  // Whatever a restore wrote is content some source file held, and nothing
  // was written beside the test's own folders.
  void ExpectOnlyKnownContent(const std::string& what) {
    for (const auto& item : fs::recursive_directory_iterator(m_out)) {
      if (item.is_symlink()) {
        EXPECT_TRUE(m_contents.count(fs::read_symlink(item.path()).string())) << what;
      } else if (item.is_regular_file()) {
        EXPECT_TRUE(m_contents.count(ReadFile(item.path()))) << what << ": " << item.path();
      }
    }
    std::set<std::string> top;
    for (const auto& item : fs::directory_iterator(m_dir.path())) top.insert(item.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"dest", "out", "src"})) << what;
  }

  TempDir m_dir{"damage"};
  fs::path m_src = m_dir / "src";
  fs::path m_dest = m_dir / "dest";
  fs::path m_out = m_dir / "out";
  std::vector<std::string> m_sets, m_goodSets;
  std::set<std::string> m_contents;
  std::string m_profilePath, m_goodProfile;
};

TEST_F(DamagedFiles, SetFilesGiveATextNeverACrash) {
  CWatchdog watchdog;
  std::mt19937 random(kSeed);
  int refused = 0;
  for (int n = 0; n < kSetCases; ++n) {
    Reset();
    // Which set is damaged, and which reader meets it.
    const size_t which = random() % m_sets.size();
    // Restore and verify are cheap; a backup syncs its files, so fewer of them.
    const unsigned roll = random() % 20;
    const int reader = roll < 9 ? 0 : roll < 12 ? 1 : 2;
    const std::string what = "case " + std::to_string(n) + " set " + std::to_string(which + 1) + " reader " +
                             std::to_string(reader);
    watchdog.Enter(what);
    WriteSet(m_sets[which], Mutate(m_goodSets[which], random, true));
    const std::u16string set = U16(m_sets[which]);
    if (reader == 0) {
      // A restore of the damaged time point itself (a full or an incremental one).
      const std::u16string out = U16(m_out.string());
      CallbackRecorder recorder;
      const int result = RunRestore(u"F", set.c_str(), out.c_str(), &CallbackRecorder::Callback, &recorder);
      ExpectCleanEnd(result, recorder, what);
      ExpectOnlyKnownContent(what);
      refused += result == 0;
    } else if (reader == 1) {
      // An incremental backup whose base state is read from the damaged set.
      CallbackRecorder recorder;
      const int result = RunBackup(u"F", &CallbackRecorder::Callback, &recorder);
      ExpectCleanEnd(result, recorder, what);
      if (result == 0) {
        EXPECT_EQ(ReadFile(m_profilePath), m_goodProfile) << what;
      }
      refused += result == 0;
    } else {
      SetFileReport report;
      const bool checked = VerifySetFile(set, report);
      if (!checked || !report.Sound()) {
        ASSERT_FALSE(report.damage.empty()) << what;
        for (const SetFileDamage& damage : report.damage) EXPECT_FALSE(damage.text.empty()) << what;
        ++refused;
      }
    }
    if (HasFatalFailure() || testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at " << what;
      return;
    }
  }
  // Most mutations must be noticed; a few land where nothing reads them.
  EXPECT_GT(refused, kSetCases / 2);
  std::printf("%d of %d damaged sets refused\n", refused, kSetCases);
}

TEST_F(DamagedFiles, ProfileFilesGiveATextNeverACrash) {
  CWatchdog watchdog;
  std::mt19937 random(kSeed + 1);
  // A backup may only meet damage beyond the texts that name where it reads
  // and writes (name, sources, destination): a cut text could name "/".
  const size_t sources = 1;
  const size_t safeFrom = 2048 + 4 + 2048 * sources + 4 + 2048;
  auto ptrSlots = std::make_unique<PellumSlot[]>(2 * PELLUM_MAX_SLOTS);
  auto record = std::make_unique<ProfileExchange>();
  for (int n = 0; n < kProfileCases; ++n) {
    Reset();
    const std::string what = "profile case " + std::to_string(n);
    watchdog.Enter(what);
    std::string bytes = Mutate(m_goodProfile, random, false);
    const bool safeForBackup = bytes.size() == m_goodProfile.size() &&
                               bytes.compare(0, safeFrom, m_goodProfile, 0, safeFrom) == 0;
    WriteFile(m_profilePath, bytes);

    CBackupProfile profile;
    std::u16string errorText;
    if (!ReadProfileFile(GetProfilePath(u"F"), errorText, profile)) {
      EXPECT_EQ(U8(errorText).rfind("Error R03:Fail to open backup settings file.", 0), 0u) << what;
    }
    const int loaded = LoadProfile(u"F", record.get());
    EXPECT_TRUE(loaded == 0 || loaded == 1) << what;
    const int points = ListTimePoints(u"F", ptrSlots.get(), ptrSlots.get() + PELLUM_MAX_SLOTS);
    EXPECT_GE(points, 0) << what;
    EXPECT_LE(points, PELLUM_MAX_SLOTS) << what;
    const std::u16string set = U16(m_sets.back());
    const std::u16string out = U16(m_out.string());
    CallbackRecorder restore;
    const int restored = RunRestore(u"F", set.c_str(), out.c_str(), &CallbackRecorder::Callback, &restore);
    ExpectCleanEnd(restored, restore, what);
    ExpectOnlyKnownContent(what);
    if (safeForBackup) {
      CallbackRecorder backup;
      const int result = RunBackup(u"F", &CallbackRecorder::Callback, &backup);
      ExpectCleanEnd(result, backup, what);
      if (result == 0) {
        EXPECT_EQ(ReadFile(m_profilePath), bytes) << what;
      }
    }
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at " << what;
      return;
    }
  }
}

}  // namespace
}  // namespace pellum
