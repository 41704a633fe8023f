// Browsing a profile's time points through the library's exports, as the
// front ends do: the items of a point, restoring chosen paths of a point
// (into a folder and in place) and the versions of one path, over one chain
// that holds a full, incremental and differential points:
//
//   point 1 full          a.txt v1, notes.txt v1, docs/sub/b.txt, pics/
//   point 2 incremental   a.txt v2, docs/new.txt added
//   point 3 differential  (against point 1) a.txt v3, notes.txt deleted
//   point 4 incremental   (after point 2) notes.txt back as v2, b.txt deleted
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pellum/pellum.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tarnwell_testing::CallbackRecorder;
using tarnwell_testing::FirstDifference;
using tarnwell_testing::ReadFile;
using tarnwell_testing::SetTime;
using tarnwell_testing::Snapshot;
using tarnwell_testing::TempDir;
using tarnwell_testing::TreeSnapshot;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

TreeSnapshot WithoutFolderTimes(TreeSnapshot snapshot) {
  for (auto& [path, item] : snapshot)
    if (item.kind == 'd') item.mtime = 0;
  return snapshot;
}

template <typename Pfn>
Pfn Bind(int ordinal) {
  return reinterpret_cast<Pfn>(PellumProcAddress(ordinal));
}

struct Listed {
  std::string path;
  int kind;
  uint64_t size;
  std::string set;
};

class Browse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_chain = std::make_unique<Chain>(); }
  static void TearDownTestSuite() { s_chain.reset(); }

  // The chain every test reads; built once, never changed by a test.
  struct Chain {
    TempDir dir{"browse"};
    fs::path data = dir / "data";
    fs::path src = data / "src";
    std::u16string name = u"Browse";
    std::vector<std::u16string> sets;   // set path of each point
    std::vector<TreeSnapshot> states;   // what data/ held at each point
    int64_t clock = 1700000000;

    Chain() {
      Write(src / "docs" / "a.txt", "a version 1");
      Write(src / "docs" / "sub" / "b.txt", "b");
      Write(src / "notes.txt", "notes version 1");
      fs::create_directories(src / "pics");
      fs::create_directories(dir / "backups");
      tarnwell_testing::SaveTestProfile(name, {src}, dir / "backups", 6, 1, PELLUM_METHOD_INCREMENTAL);
      Backup();
      Write(src / "docs" / "a.txt", "a version 2, longer");
      const int64_t version2Time = clock;
      Write(src / "docs" / "new.txt", "new");
      const int64_t newTime = clock;
      Backup();
      SetMethod(PELLUM_METHOD_DIFFERENTIAL);
      Write(src / "docs" / "a.txt", "a version 3");
      fs::remove(src / "docs" / "new.txt");
      fs::remove(src / "notes.txt");
      Backup();
      // Back to the state of point 2 (the next incremental set builds on it,
      // so it stores nothing for these), then the changes of point 4.
      SetMethod(PELLUM_METHOD_INCREMENTAL);
      WriteFile(src / "docs" / "a.txt", "a version 2, longer");
      SetTime(src / "docs" / "a.txt", version2Time);
      WriteFile(src / "docs" / "new.txt", "new");
      SetTime(src / "docs" / "new.txt", newTime);
      Write(src / "notes.txt", "notes version 2");
      fs::remove_all(src / "docs" / "sub");
      Backup();
    }

    // Writes a file with a whole-second time of its own (sets record times
    // exactly; an unchanged file keeps the time its first set recorded).
    void Write(const fs::path& path, const std::string& content) {
      WriteFile(path, content);
      SetTime(path, ++clock);
    }

    // Backs up and remembers the point. Folder times are not compared: a
    // point keeps a folder's time from the set that added it.
    void Backup() {
      CallbackRecorder recorder;
      auto run = Bind<PfnRunBackup>(PELLUM_RUN_BACKUP);
      if (run(name.c_str(), &CallbackRecorder::Callback, &recorder) != 1)
        throw std::runtime_error("backup failed: " + (recorder.errors.empty() ? "" : U8(recorder.errors[0])));
      states.push_back(WithoutFolderTimes(Snapshot(data)));
      const auto profile = tarnwell_testing::LoadTestProfile(name);
      sets.push_back(profile.versionChains.back().back());
    }

    void SetMethod(int32_t method) {
      auto profile = tarnwell_testing::LoadTestProfile(name);
      auto record = std::make_unique<ProfileExchange>();
      auto load = Bind<PfnLoadProfile>(PELLUM_LOAD_PROFILE);
      auto save = Bind<PfnSaveProfile>(PELLUM_SAVE_PROFILE);
      if (!load(name.c_str(), record.get())) throw std::runtime_error("load failed");
      record->method = method;
      if (!save(name.c_str(), record.get())) throw std::runtime_error("save failed");
    }
  };

  // Written with '/', spelled with the platform's separator.
  std::string Full(const std::string& relative) const {
    return (s_chain->data / relative).make_preferred().string();
  }

  // Lists a point through the export; result is its return value, error the
  // first error text it sent.
  struct Listing {
    int64_t result = 0;
    std::vector<Listed> items;
    std::u16string error;
  };
  Listing List(int point, const std::string& path, int32_t scope) const {
    struct Context {
      Listing listing;
      CallbackRecorder recorder;
    } context;
    auto list = Bind<PfnListTimePointItems>(PELLUM_LIST_TIME_POINT_ITEMS);
    const std::u16string wide = U16(path);
    context.listing.result = list(
        s_chain->name.c_str(), s_chain->sets[point - 1].c_str(), wide.c_str(), scope,
        [](const PellumItem* item, void* c) -> int32_t {
          static_cast<Context*>(c)->listing.items.push_back(
              {U8(item->fullPath), item->kind, item->fileSize, U8(item->setPath)});
          return 0;
        },
        [](int32_t message, void* value, void* c) -> int32_t {
          return CallbackRecorder::Callback(message, value, &static_cast<Context*>(c)->recorder);
        },
        &context);
    if (!context.recorder.errors.empty()) context.listing.error = context.recorder.errors.front();
    return context.listing;
  }

  // The items of a snapshot as a listing shows them, in tree order.
  std::vector<std::string> Expected(const TreeSnapshot& state, const std::string& below = "") const {
    std::vector<std::string> lines;
    for (const auto& [relative, item] : state) {
      if (!below.empty() && relative != below && relative.rfind(below + "/", 0) != 0) continue;
      lines.push_back(std::string(1, item.kind) + " " + std::to_string(item.kind == 'd' ? 0 : item.data.size()) +
                      " " + Full(relative));
    }
    return lines;
  }
  static std::vector<std::string> Lines(const std::vector<Listed>& items) {
    std::vector<std::string> lines;
    for (const Listed& item : items)
      lines.push_back(std::string(1, "fdl"[item.kind]) + " " + std::to_string(item.size) + " " + item.path);
    return lines;
  }

  static std::unique_ptr<Chain> s_chain;
};

std::unique_ptr<Browse::Chain> Browse::s_chain;

}  // namespace

TEST_F(Browse, EachPointListsTheStateARestoreWouldProduce) {
  for (int point = 1; point <= 4; ++point) {
    SCOPED_TRACE("point " + std::to_string(point));
    const Listing all = List(point, "", PELLUM_LIST_BELOW);
    EXPECT_EQ(static_cast<int64_t>(all.items.size()), all.result);
    // Tree order: a folder directly before its contents, as a snapshot sorts.
    EXPECT_EQ(Expected(s_chain->states[point - 1]), Lines(all.items));
    const Listing docs = List(point, Full("src/docs"), PELLUM_LIST_BELOW);
    EXPECT_EQ(Expected(s_chain->states[point - 1], "src/docs"), Lines(docs.items));
  }
  // Each item names the set that holds its content: a.txt v3 is in the
  // differential set, b.txt still in the full set.
  const Listing three = List(3, Full("src/docs"), PELLUM_LIST_BELOW);
  std::map<std::string, std::string> setOf;
  for (const Listed& item : three.items) setOf[item.path] = item.set;
  EXPECT_EQ(U8(s_chain->sets[2]), setOf[Full("src/docs/a.txt")]);
  EXPECT_EQ(U8(s_chain->sets[0]), setOf[Full("src/docs/sub/b.txt")]);
}

TEST_F(Browse, OneLevelAtATime) {
  EXPECT_EQ(std::vector<std::string>{"d 0 " + Full("src")}, Lines(List(1, "", PELLUM_LIST_CHILDREN).items));
  EXPECT_EQ((std::vector<std::string>{"d 0 " + Full("src/docs"), "f 15 " + Full("src/notes.txt"),
                                      "d 0 " + Full("src/pics")}),
            Lines(List(1, Full("src"), PELLUM_LIST_CHILDREN).items));
  // A trailing separator names the same folder; an empty folder has no children.
  EXPECT_EQ((std::vector<std::string>{"f 19 " + Full("src/docs/a.txt"), "f 3 " + Full("src/docs/new.txt")}),
            Lines(List(4, Full("src/docs") + "/", PELLUM_LIST_CHILDREN).items));
  const Listing pics = List(4, Full("src/pics"), PELLUM_LIST_CHILDREN);
  EXPECT_EQ(0, pics.result);
  EXPECT_TRUE(pics.error.empty());
}

TEST_F(Browse, APathNotInThePointIsAnError) {
  struct Case {
    int point;
    std::string path;
    int32_t scope;
  } cases[] = {
      {3, Full("src/notes.txt"), PELLUM_LIST_BELOW},      // deleted by the differential set
      {4, Full("src/docs/sub"), PELLUM_LIST_CHILDREN},    // deleted by the last incremental set
      {1, Full("src/docs/new.txt"), PELLUM_LIST_BELOW},   // not yet there
      {2, "docs/a.txt", PELLUM_LIST_BELOW},               // not a full path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Listing listing = List(c.point, c.path, c.scope);
    EXPECT_EQ(-1, listing.result);
    EXPECT_TRUE(listing.items.empty());
    EXPECT_EQ(u"Error R38:The path is not in the backup at this time point: " + U16(c.path), listing.error);
  }
}


// ---------------------------------------------------------------- selections

namespace {

// The part of a snapshot a selection restores: each chosen item, everything
// below it and the folders above it.
TreeSnapshot Selected(const TreeSnapshot& state, const std::vector<std::string>& chosen) {
  TreeSnapshot out;
  for (const auto& [relative, item] : state) {
    for (std::string path : chosen) {
      if (path.back() == '/') path.pop_back();
      if (relative == path || relative.rfind(path + "/", 0) == 0 || path.rfind(relative + "/", 0) == 0) {
        out[relative] = item;
        break;
      }
    }
  }
  return out;
}

}  // namespace

class BrowseRestore : public Browse {
 protected:
  // Restores the chosen relative paths of a point; the run's recorder.
  CallbackRecorder Restore(int point, const std::vector<std::string>& chosen, const fs::path& to) const {
    std::vector<std::u16string> wide;
    for (const std::string& path : chosen) wide.push_back(U16(Full(path)));
    std::vector<const char16_t*> paths;
    for (const auto& path : wide) paths.push_back(path.c_str());
    CallbackRecorder recorder;
    auto restore = Bind<PfnRunRestoreSelection>(PELLUM_RUN_RESTORE_SELECTION);
    const std::u16string destination = to.empty() ? u"" : U16(to.string());
    recorder.tokens.push_back(std::to_string(restore(s_chain->name.c_str(), s_chain->sets[point - 1].c_str(),
                                                     destination.c_str(), paths.data(),
                                                     static_cast<int32_t>(paths.size()),
                                                     &CallbackRecorder::Callback, &recorder)));
    return recorder;
  }
};

TEST_F(BrowseRestore, ChosenItemsOfFullIncrementalAndDifferentialPointsIntoAFolder) {
  struct Case {
    int point;
    std::vector<std::string> chosen;
  } cases[] = {
      {1, {"src/docs/a.txt"}},                   // a file of the full point
      {2, {"src/docs"}},                         // a folder of an incremental point
      {3, {"src/docs/a.txt", "src/pics"}},       // a file and a folder of a differential point
      {4, {"src", "src/notes.txt"}},             // overlapping choices: the whole source once
      {4, {"src/docs/", "src/notes.txt"}},       // a trailing separator; a file that came back
  };
  TempDir out("selection");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("point " + std::to_string(c.point) + ", " + c.chosen.front());
    const fs::path to = out / std::to_string(++n);
    fs::create_directories(to);
    const CallbackRecorder recorder = Restore(c.point, c.chosen, to);
    ASSERT_EQ("1", recorder.tokens.back()) << recorder.Summary();
    EXPECT_EQ("", FirstDifference(Selected(s_chain->states[c.point - 1], c.chosen), WithoutFolderTimes(Snapshot(to))));
    // The progress runs over the chosen bytes only and ends at 100.
    EXPECT_NE(std::string::npos, recorder.Summary().find("P10")) << recorder.Summary();
  }
}

TEST_F(BrowseRestore, APathNotInThePointOrNoPathFailsBeforeAnythingIsWritten) {
  TempDir out("missing");
  // notes.txt is deleted at the differential point; a.txt is there.
  CallbackRecorder recorder = Restore(3, {"src/docs/a.txt", "src/notes.txt"}, out.path());
  EXPECT_EQ("0", recorder.tokens.back());
  ASSERT_EQ(1u, recorder.errors.size());
  EXPECT_EQ(u"Error R38:The path is not in the backup at this time point: " + U16(Full("src/notes.txt")),
            recorder.errors[0]);
  EXPECT_TRUE(fs::is_empty(out.path()));

  // The same at the full point (a file added only later).
  recorder = Restore(1, {"src/docs/new.txt"}, out.path());
  EXPECT_EQ("0", recorder.tokens.back());
  ASSERT_EQ(1u, recorder.errors.size());
  EXPECT_EQ(u"Error R38:The path is not in the backup at this time point: " + U16(Full("src/docs/new.txt")),
            recorder.errors[0]);
  EXPECT_TRUE(fs::is_empty(out.path()));

  recorder = Restore(2, {}, out.path());
  EXPECT_EQ("0", recorder.tokens.back());
  ASSERT_EQ(1u, recorder.errors.size());
  EXPECT_EQ(u"Error R39:No file or folder is chosen to restore.", recorder.errors[0]);
}

TEST_F(BrowseRestore, InPlaceRestoresOnlyTheChosenItems) {
  // The sources hold point 4's state plus edits; put back point 1's docs
  // folder, then point 3's a.txt.
  const fs::path src = s_chain->src;
  WriteFile(src / "docs" / "a.txt", "edited");
  WriteFile(src / "notes.txt", "edited notes");
  ASSERT_EQ("1", Restore(1, {"src/docs"}, fs::path()).tokens.back());
  EXPECT_EQ("a version 1", ReadFile(src / "docs" / "a.txt"));
  EXPECT_EQ("b", ReadFile(src / "docs" / "sub" / "b.txt"));  // deleted since, back again
  EXPECT_EQ("new", ReadFile(src / "docs" / "new.txt"));       // not in point 1: left alone
  EXPECT_EQ("edited notes", ReadFile(src / "notes.txt"));     // not chosen: left alone

  ASSERT_EQ("1", Restore(3, {"src/docs/a.txt"}, fs::path()).tokens.back());
  EXPECT_EQ("a version 3", ReadFile(src / "docs" / "a.txt"));
  EXPECT_EQ("edited notes", ReadFile(src / "notes.txt"));
  // No scratch file is left anywhere.
  for (const auto& entry : fs::recursive_directory_iterator(src))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

// ---------------------------------------------------------------- versions

TEST_F(Browse, VersionsOfAPathAcrossEveryPoint) {
  auto versions = Bind<PfnListPathVersions>(PELLUM_LIST_PATH_VERSIONS);
  struct Context {
    std::vector<PellumVersion> versions;  // texts point nowhere after the call
    std::vector<std::u16string> firstSets, lastSets;
    std::vector<std::string> digests;
    CallbackRecorder recorder;
  };
  auto run = [&](const std::string& relative, Context& context) {
    const std::u16string path = U16(Full(relative));
    return versions(
        s_chain->name.c_str(), path.c_str(),
        [](const PellumVersion* version, void* c) {
          auto* context = static_cast<Context*>(c);
          context->versions.push_back(*version);
          context->firstSets.emplace_back(version->firstSetPath);
          context->lastSets.emplace_back(version->lastSetPath);
          context->digests.emplace_back(reinterpret_cast<const char*>(version->item.digest), 32);
        },
        [](int32_t message, void* value, void* c) -> int32_t {
          return CallbackRecorder::Callback(message, value, &static_cast<Context*>(c)->recorder);
        },
        &context);
  };
  struct Case {
    std::string path;
    std::vector<std::pair<int, int>> points;  // first and last point of each version
    std::vector<uint64_t> sizes;
  } cases[] = {
      // changed at 2 and 3; point 4 holds point 2's content again: one version
      {"src/docs/a.txt", {{1, 1}, {2, 4}, {3, 3}}, {11, 19, 11}},
      // deleted at the differential point 3, back with new content at 4
      {"src/notes.txt", {{1, 2}, {4, 4}}, {15, 15}},
      {"src/docs/sub/b.txt", {{1, 3}}, {1}},
      {"src/docs", {{1, 4}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Context context;
    ASSERT_EQ(static_cast<int32_t>(c.points.size()), run(c.path, context)) << context.recorder.Summary();
    ASSERT_EQ(c.points.size(), context.versions.size());
    for (size_t i = 0; i < c.points.size(); ++i) {
      const PellumVersion& v = context.versions[i];
      EXPECT_EQ(c.points[i], std::make_pair(v.firstPoint, v.lastPoint));
      EXPECT_EQ(c.sizes[i], v.item.fileSize);
      EXPECT_EQ(s_chain->sets[v.firstPoint - 1], context.firstSets[i]);
      EXPECT_EQ(s_chain->sets[v.lastPoint - 1], context.lastSets[i]);
      EXPECT_NE(0u, v.firstPointTime);
    }
    // Distinct versions have distinct digests.
    for (size_t i = 0; i + 1 < context.digests.size(); ++i)
      EXPECT_NE(context.digests[i], context.digests[i + 1]);
  }
  Context missing;
  EXPECT_EQ(-1, run("src/never.txt", missing));
  ASSERT_EQ(1u, missing.recorder.errors.size());
  EXPECT_EQ(u"Error R48:No time point of the profile holds the path: " + U16(Full("src/never.txt")),
            missing.recorder.errors[0]);
}
