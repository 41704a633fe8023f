/*
 * Drives the rclone program for the offsite copy and keeps remote texts fit to show. Every CRclone
 * operation builds an argument list and goes through Run. Run starts rclone, turns NOTICE stats
 * lines into progress and keeps the last other stderr line as the cause of a failure. MaskValues
 * serves both MaskSecrets, which hides secret-looking values for display, and CheckRemoteText,
 * which refuses a remote that carries a credential.
 */
#include "offsite/rclone.h"

#include <nlohmann/json.hpp>

#include "pellum/pellum.h"

#include "archive/seal.h"
#include "messages.h"
#include "text.h"

namespace pellum {
namespace {

// A remote fits one 260-unit slot of the exports, with its terminator.
constexpr size_t kMaxRemoteUnits = PELLUM_SLOT_UNITS - 1;
// ReadSmallFile asks rclone cat for at most this many bytes, 1 MiB.
constexpr size_t kMaxSmallFile = 1 << 20;

bool IsKeyUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

WString LowerAscii(WString text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

bool EndsWith(const WString& text, const WString& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Parameters whose values are masked wherever the engine shows a remote.
bool IsSecretKey(const WString& key) {
  const WString lower = LowerAscii(key);
  for (const char16_t* word : {u"pass", u"secret", u"token", u"key", u"auth", u"cred", u"sas", u"session", u"cookie"})
    if (lower.find(word) != WString::npos) return true;
  return false;
}

// Parameters that carry a credential itself (not a file naming one): they
// belong in rclone's configuration, never in a remote Tarnwell keeps.
bool IsCredentialKey(const WString& key) {
  const WString lower = LowerAscii(key);
  // A _file suffix names a file that holds the credential, so key_file and password_file pass.
  if (EndsWith(lower, u"_file")) return false;
  for (const char16_t* word : {u"pass", u"secret", u"token", u"credentials", u"sas_url"})
    if (lower.find(word) != WString::npos) return true;
  // private_key and key count as credentials. keyring does not, though MaskSecrets still hides its
  // value.
  return lower == u"key" || EndsWith(lower, u"_key");
}

// text with the value of every "key=value" whose key isSecret picks replaced
// by "***"; *found (when given) tells whether there was one.
WString MaskValues(const WString& text, bool (*isSecret)(const WString&), bool* found) {
  WString out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t equals = text.find(u'=', i);
    if (equals == WString::npos) break;
    size_t keyStart = equals;
    while (keyStart > i && IsKeyUnit(text[keyStart - 1])) --keyStart;
    out += text.substr(i, equals + 1 - i);
    i = equals + 1;
    if (keyStart == equals || !isSecret(text.substr(keyStart, equals - keyStart))) continue;
    if (found) *found = true;
    // The value: quoted ("…" or '…', doubled quotes inside), else up to , : or a blank.
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
      const char16_t quote = text[i];
      size_t end = i + 1;
      while (end < text.size()) {
        // A doubled quote belongs to the value. An unclosed quote runs the value to the end of the
        // text.
        if (text[end] == quote && end + 1 < text.size() && text[end + 1] == quote) end += 2;
        else if (text[end] == quote) break;
        else ++end;
      }
      i = end < text.size() ? end + 1 : end;
    } else {
      while (i < text.size() && text[i] != u',' && text[i] != u':' && text[i] != u' ' && text[i] != u'"') ++i;
    }
    out += u"***";
  }
  out += text.substr(i);
  return out;
}

// Drops rclone's "YYYY/MM/DD HH:MM:SS " prefix of a log line.
WString WithoutTimestamp(const WString& line) {
  // The prefix is 20 units: the date, a blank, the time and a blank. A shorter or differently
  // shaped line is kept whole.
  if (line.size() > 20 && line[4] == u'/' && line[7] == u'/' && line[10] == u' ' && line[13] == u':' &&
      line[19] == u' ')
    return line.substr(20);
  return line;
}

// The percent of a "--stats-one-line" line ("1.5 MiB / 2.8 MiB, 52%, …"), -1 for another line.
int PercentOf(const WString& line) {
  const size_t comma = line.find(u", ");
  const size_t percent = line.find(u"%,");
  // With no digits between the comma and '%', or with '%' before the comma, the line is not a
  // stats line.
  if (comma == WString::npos || percent == WString::npos || percent <= comma + 2) return -1;
  int value = 0;
  for (size_t i = comma + 2; i < percent; ++i) {
    if (line[i] < u'0' || line[i] > u'9') return -1;
    value = value * 10 + (line[i] - u'0');
  }
  // "1.5 MiB / 2.8 MiB, 52%, …" gives 52, and any value above 100 gives -1.
  return value <= 100 ? value : -1;
}

WString FileNameIn(const WString& path) {
  const size_t slash = path.rfind(u'/');
  return slash == WString::npos ? path : path.substr(slash + 1);
}

}  // namespace

WString MaskSecrets(const WString& text) { return MaskValues(text, IsSecretKey, nullptr); }

bool CheckRemoteText(const WString& remote, WString& errorText) {
  WString why;
  if (remote.empty()) why = u"The remote is empty.";
  else if (remote.size() > kMaxRemoteUnits) why = u"The remote is longer than 259 characters.";
  else if (remote.front() == u'-') why = u"The remote must not start with \"-\".";
  else {
    // The scan does not stop at the first control character; the message is the same either way.
    for (char16_t c : remote)
      if (c < 0x20 || c == 0x7F) why = u"The remote holds a control character.";
    bool credential = false;
    // The masked text is discarded; only whether a credential key was seen matters.
    MaskValues(remote, IsCredentialKey, &credential);
    // The reasons are tested in order: a control character, then no ':' naming a remote, then a
    // credential.
    if (why.empty() && remote.find(u':') == WString::npos)
      why = u"Name an rclone remote and its folder, such as remote:backups or :sftp,host=…:backups.";
    else if (why.empty() && credential)
      why = u"It holds a password, key or token: keep those in rclone's configuration (rclone config) and "
            u"name that remote, such as remote:backups.";
  }
  if (why.empty()) return true;
  SetMessage(errorText, IDS_R55_OFFSITE_REMOTE);
  errorText += u" " + why;
  return false;
}

WString CRclone::PathOf(const WString& name) const {
  if (name.empty()) return m_remote;
  const char16_t last = m_remote.back();
  // remote: gives remote:name, and remote:backups gives remote:backups/name.
  return m_remote + (last == u':' || last == u'/' ? WString() : WString(1, u'/')) + name;
}

bool CRclone::Run(std::vector<WString> arguments, platform::ProgramResult& result, WString& errorText,
                  const WString& progressLabel, const std::vector<int>& acceptedCodes) {
  WString lastError;
  platform::ProgramOptions options;
  // rclone writes both its stats and its errors to stderr. A NOTICE line with a percent is
  // progress, shown only when there is a label; any other non-empty line becomes the cause that a
  // failure reports.
  options.onErrorLine = [&](const WString& line) {
    const WString text = WithoutTimestamp(line);
    const int percent = text.rfind(u"NOTICE:", 0) == 0 ? PercentOf(text) : -1;
    if (percent >= 0) {
      if (m_progress && !progressLabel.empty()) m_progress(progressLabel + u": " + Decimal(percent) + u"%");
    } else if (!text.empty()) {
      lastError = text;
    }
  };
  options.stop = m_stop;
  arguments.insert(arguments.begin(), u"rclone");
  platform::RunProgram(arguments, options, result);
  if (!result.started) {
    SetMessage(errorText, IDS_R51_RCLONE_MISSING);
    return false;
  }
  if (result.stopped) {
    // m_stopped keeps the stop after Run returns.
    m_stopped = true;
    SetMessage(errorText, IDS_R52_OFFSITE_FAILED);
    errorText += u" The transfer was stopped.";
    return false;
  }
  if (result.exitCode == 0) return true;
  for (int code : acceptedCodes)
    if (result.exitCode == code) return true;
  SetMessage(errorText, IDS_R52_OFFSITE_FAILED);
  errorText += u" " + MaskSecrets(m_remote) + u": ";
  // Without any stderr line, the exit status is given instead, its low byte only.
  errorText += lastError.empty() ? u"rclone ended with exit status " + Decimal(static_cast<uint64_t>(result.exitCode & 0xFF))
                                 : MaskSecrets(lastError);
  return false;
}

bool CRclone::ListFiles(std::map<WString, uint64_t>& files, WString& errorText) {
  files.clear();
  platform::ProgramResult result;
  // Exit status 3: the folder does not exist yet, an empty copy.
  if (!Run({u"lsjson", u"--files-only", u"--max-depth", u"1", u"--", m_remote}, result, errorText, WString(), {3}))
    return false;
  // Exit status 3 means there is no folder yet, so the result is an empty listing and true.
  if (result.exitCode == 3) return true;
  // The parse runs without exceptions. Output that is not JSON becomes a discarded value and fails
  // the array test.
  const nlohmann::json listing = nlohmann::json::parse(result.output, nullptr, false);
  if (!listing.is_array()) {
    SetMessage(errorText, IDS_R52_OFFSITE_FAILED);
    errorText += u" " + MaskSecrets(m_remote) + u": rclone gave a listing that cannot be read.";
    return false;
  }
  for (const auto& item : listing) {
    if (!item.is_object() || !item.contains("Name") || !item["Name"].is_string()) continue;
    // A size that is missing, not an integer or negative is stored as UINT64_MAX.
    const int64_t size = item.contains("Size") && item["Size"].is_number_integer() ? item["Size"].get<int64_t>() : -1;
    files[platform::FromNative(item["Name"].get<std::string>())] = size < 0 ? UINT64_MAX : static_cast<uint64_t>(size);
  }
  return true;
}

bool CRclone::Upload(const WString& localPath, const WString& name, WString& errorText) {
  platform::ProgramResult result;
  // --ignore-times transfers even when size and time already match. The one-line NOTICE stats
  // every second feed the progress in Run, and -- keeps a name that starts with '-' from being
  // read as an option.
  return Run({u"copyto", u"--ignore-times", u"--stats", u"1s", u"--stats-one-line", u"--stats-log-level", u"NOTICE",
              u"--", localPath, PathOf(name)},
             result, errorText, u"Uploading " + name);
}

bool CRclone::Download(const WString& name, const WString& localPath, WString& errorText) {
  platform::ProgramResult result;
  return Run({u"copyto", u"--ignore-times", u"--stats", u"1s", u"--stats-one-line", u"--stats-log-level", u"NOTICE",
              u"--", PathOf(name), localPath},
             result, errorText, u"Fetching " + name);
}

bool CRclone::HasOwnSha256(WString& errorText) {
  // Once m_ownSha256 is 0 or 1, backend features is not asked again.
  if (m_ownSha256 >= 0) return true;
  platform::ProgramResult result;
  if (!Run({u"backend", u"features", u"--", m_remote}, result, errorText)) return false;
  const nlohmann::json features = nlohmann::json::parse(result.output, nullptr, false);
  m_ownSha256 = 0;
  if (features.is_object() && features.contains("Hashes") && features["Hashes"].is_array())
    for (const auto& hash : features["Hashes"])
      if (hash.is_string() && hash.get<std::string>() == "sha256") m_ownSha256 = 1;
  return true;
}

bool CRclone::HashFiles(const WString& name, std::map<WString, Digest>& digests, WString& errorText) {
  digests.clear();
  if (!HasOwnSha256(errorText)) return false;
  std::vector<WString> arguments = {u"hashsum", u"sha256"};
  // When the remote has no SHA-256 of its own, rclone downloads its files and hashes them.
  if (!m_ownSha256) arguments.push_back(u"--download");
  // An empty name hashes the whole folder, one level deep.
  if (name.empty()) arguments.insert(arguments.end(), {u"--max-depth", u"1"});
  arguments.insert(arguments.end(), {u"--", PathOf(name)});
  platform::ProgramResult result;
  if (!Run(arguments, result, errorText, name.empty() ? WString() : u"Checking " + name)) return false;
  size_t start = 0;
  while (start < result.output.size()) {
    size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(start, end - start);
    start = end + 1;
    Digest digest{};
    // A valid line is 64 hex digits, two blanks and the path; anything else is skipped. The digest
    // is filed under the last part of the path.
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0 || !ParseHexDigest(line.substr(0, 64), digest)) continue;
    digests[FileNameIn(platform::FromNative(line.substr(66)))] = digest;
  }
  return true;
}

bool CRclone::Delete(const WString& name, WString& errorText) {
  platform::ProgramResult result;
  return Run({u"deletefile", u"--", PathOf(name)}, result, errorText);
}

bool CRclone::ReadSmallFile(const WString& name, std::string& bytes, WString& errorText) {
  platform::ProgramResult result;
  // --count stops the read at kMaxSmallFile bytes, so a larger file comes back cut short.
  if (!Run({u"cat", u"--count", Decimal(kMaxSmallFile), u"--", PathOf(name)}, result, errorText)) return false;
  bytes = std::move(result.output);
  return true;
}

}  // namespace pellum
