/*
 * Keeps small per-profile key=value files in the profile folder, each named by the profile name
 * plus an extension. Values are converted to the native encoding and escaped so each item stays on
 * one line. Reading splits each line at its first "=" and undoes the escaping. Writing makes the
 * folder when needed and replaces the whole file. Deleting or renaming a profile carries its three
 * known extra files with it.
 */
#include "extras.h"

#include "../messages.h"
#include "profile.h"

namespace pellum {
namespace {

constexpr int64_t kMaxExtraBytes = 1 << 20;

// Backslashes are doubled and line breaks become backslash-n, so a value never splits a line;
// Unescaped reverses both.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// A backslash makes the next character literal, except "n", which becomes a line break. A lone
// backslash at the very end is kept as it is.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// A name containing a separator or NUL, or a name that is "." or "..", gives an empty path, as
// does an unknown profile folder.
WString ProfileExtraPath(const WString& name, const WString& extension) {
  if (!IsValidProfileName(name)) return WString();
  const WString folder = GetProfileFolder();
  if (folder.empty()) return WString();
  return folder + platform::kSeparator + name + extension;
}

bool ReadExtraFile(const WString& path, std::vector<std::pair<std::string, WString>>& items) {
  items.clear();
  if (path.empty()) return false;
  platform::CFile file;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::ReadWrite))
    return false;
  const int64_t length = file.Length();
  // A file longer than kMaxExtraBytes is refused before its buffer is allocated.
  if (length < 0 || length > kMaxExtraBytes) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length > 0 && !file.ReadExact(bytes.data(), bytes.size())) return false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    // A line with no "=" is skipped. The key ends at the first "=", so a value may itself contain
    // "=". A last line without a line break is still read.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    items.emplace_back(line.substr(0, equals), platform::FromNative(Unescaped(line.substr(equals + 1))));
  }
  return true;
}

bool ReadExtraValues(const WString& name, const WString& extension, const std::string& key,
                     std::vector<WString>& values) {
  values.clear();
  const WString path = ProfileExtraPath(name, extension);
  if (path.empty()) return false;
  // A missing file counts as an empty list, unlike in ReadExtraFile, which fails on it.
  if (!platform::PathExists(path)) return true;
  std::vector<std::pair<std::string, WString>> items;
  if (!ReadExtraFile(path, items)) return false;
  for (auto& [itemKey, value] : items)
    if (itemKey == key) values.push_back(std::move(value));
  return true;
}

int WriteExtraFile(const WString& path, const std::vector<std::pair<std::string, WString>>& items,
                   WString& errorText) {
  std::string bytes;
  for (const auto& [key, value] : items) bytes += key + "=" + Escaped(platform::ToNative(value)) + "\n";
  // Patterns may be saved before their profile: the folder is made then.
  platform::FileError error{platform::FileCause::NotFound, path};
  // The error is preset to not-found for path. A failure that fills in no error, such as an
  // unknown profile folder, still names the file.
  if (!MakeProfileFolder(&error)) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, error);
    return 0;
  }
  return ReplaceSettingsFile(path, bytes, errorText);
}

namespace {
// The extra files the engine keeps for a profile.
constexpr const char16_t* kExtraExtensions[] = {u".lastrun", u".excludes", u".offsite"};
}  // namespace

// Delete failures are ignored, and a refused name deletes nothing.
void DeleteProfileExtras(const WString& name) {
  for (const char16_t* extension : kExtraExtensions) {
    const WString path = ProfileExtraPath(name, extension);
    if (!path.empty() && platform::PathExists(path)) platform::DeleteFile(path);
  }
}

}  // namespace pellum

namespace pellum {

// Each existing extra is renamed only when both names give a path; rename failures are not
// reported.
void MoveProfileExtras(const WString& from, const WString& to) {
  for (const char16_t* extension : kExtraExtensions) {
    const WString source = ProfileExtraPath(from, extension), target = ProfileExtraPath(to, extension);
    if (!source.empty() && !target.empty() && platform::PathExists(source)) platform::RenameFile(source, target);
  }
}

}  // namespace pellum
