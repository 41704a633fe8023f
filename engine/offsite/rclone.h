// The offsite copy's transport: rclone, run as a program. Tarnwell writes no
// storage client of its own; rclone speaks SFTP, WebDAV, S3 and many more,
// and its configuration, credentials and logs stay its own (RCLONE_CONFIG and
// the other RCLONE_* variables of the environment are honoured).
//
// A remote is an rclone remote path: "remote:folder" of a configured remote,
// or an on-the-fly one (":sftp,host=…:folder"). The files of an offsite copy
// lie in that one folder, under the names they have in the destination.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "../archive/archive_format.h"
#include "../platform/platform.h"

namespace pellum {

// The remote text with every secret-looking parameter value (pass, key,
// token, secret …) replaced by "***": the only form that is ever shown.
WString MaskSecrets(const WString& text);

// Checks a remote text before it is kept or used: R55 + why otherwise (empty,
// too long, a control character, a leading "-", no "remote:" part, or a
// credential in it — pass=, secret…=, token=, key= —: Tarnwell keeps no
// secret, rclone's configuration does).
bool CheckRemoteText(const WString& remote, WString& errorText);

class CRclone {
 public:
  explicit CRclone(WString remote) : m_remote(std::move(remote)) {}

  // A line of progress ("Uploading <file>: 45%") while a transfer runs.
  void SetProgress(std::function<void(const WString& text)> progress) { m_progress = std::move(progress); }
  // Asked while rclone runs; true ends it (the call then fails as stopped).
  void SetStop(std::function<bool()> stop) { m_stop = std::move(stop); }
  bool Stopped() const { return m_stopped; }

  const WString& Remote() const { return m_remote; }
  // The remote path of a file of the copy.
  WString PathOf(const WString& name) const;

  // The files of the copy's folder (name -> size); none when the folder does
  // not exist yet.
  bool ListFiles(std::map<WString, uint64_t>& files, WString& errorText);
  // Copies a local file to the copy's folder under name, and back.
  bool Upload(const WString& localPath, const WString& name, WString& errorText);
  bool Download(const WString& name, const WString& localPath, WString& errorText);
  // The SHA-256 of one file of the copy (name empty: of every file of its
  // folder): the remote's own hash where it keeps one, else rclone reads the
  // file back and hashes it.
  bool HashFiles(const WString& name, std::map<WString, Digest>& digests, WString& errorText);
  bool Delete(const WString& name, WString& errorText);
  // The bytes of a small file of the copy (a seal).
  bool ReadSmallFile(const WString& name, std::string& bytes, WString& errorText);

 private:
  // Runs rclone with the arguments; false with R51 (not installed) or R52 +
  // rclone's own last error line. *exitCode gets rclone's exit status.
  bool Run(std::vector<WString> arguments, platform::ProgramResult& result, WString& errorText,
           const WString& progressLabel = WString(), const std::vector<int>& acceptedCodes = {});
  bool HasOwnSha256(WString& errorText);

  WString m_remote;
  std::function<void(const WString&)> m_progress;
  std::function<bool()> m_stop;
  bool m_stopped = false;
  int m_ownSha256 = -1;  // -1 not asked yet
};

}  // namespace pellum
