// Settings of a machine rather than of a job, kept in the settings store:
// the server's start-up settings (TStartOption), its performance and e-mail
// settings (TServerPerformanceOption and TMailReportingOption, grouped in
// TServerOptions, which also travels between server and client as XML) and
// the administration client's preferences (TClientOption).
//
// The server's settings live under the machine-wide root when the server is
// set up as the service ("RunAsService" there), else under the current
// user's root; writes to the machine-wide root are repeated under the
// user's root so that switching the mode keeps them. The client's
// preferences always live under the user's root.
//
// Passwords: the remote access password is only ever verified, so it is
// stored as a salted one-way hash; a scrambled value left by an older
// installation is still accepted and becomes a hash at the next write. The
// e-mail password has to be handed to the mail server, so it stays
// scrambled in the settings file, which only its owner can read.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "model/Cloneable.h"
#include "platform/Settings.h"

namespace palvero {

// How the local server is started: with the administration client, as the
// operating-system service, or not at all.
enum TServerMode : int { smWithAdministrator = 0, smService = 1, smDontRun = 2 };

inline constexpr int kDefaultServerPort = 9736;
inline constexpr int kDefaultMailPort = 25;
// Connections a server serves at once, by default.
inline constexpr int kDefaultMaxConnections = 512;
// The share of the files recorded for a side that one two-way run may
// delete there; 100 lifts the limit.
inline constexpr int kDefaultMaxDeletePercent = 50;

// ---- Readers of the server (the store is read afresh at every call) ----------

// "RunAsService" of the machine-wide root.
bool IsRunAsService();
// Machine when IsRunAsService, else User.
TRegRoot GetRegistryRoot();
// The folder "Jobs" in the server's data directory (DataDirectory).
std::string DefaultJobFolder(bool asService);
// "JobFolder"; the default when missing or blank, since an empty folder
// would put the job tree wherever the server happens to run.
std::string GetJobFolder();
int GetServerPort();
bool GetAllowRemoteAdmin();
// True when `text` is the stored remote access password. An empty text or
// an empty stored password never matches.
bool VerifyRemoteAccessPassword(std::string_view text);
int GetSimultaneousLimit();
// "MaxDeletePercent" of the server's performance settings, held to 0..100.
int GetMaxDeletePercent();
// "state" in the server's data directory: the two-way kind's records, one
// database per job.
std::string GetStateFolder();
// The limit of the run queue: the stored one when above 0, else the
// largest int.
int GetEffectiveServerLimit();
bool GetWakeComputer();
// Standalone server only: whether it shows its window. Never written.
bool GetShowServerWindow();

// ---- Start-up settings --------------------------------------------------------

class TStartOption : public TCloneable {
 public:
  std::string JobFolder = DefaultJobFolder(false);
  int ServerPort = kDefaultServerPort;
  int ServerMode = smWithAdministrator;
  bool AllowRemoteAdmin = false;
  // "MaxConnections": connections the server serves at once; a new one
  // beyond them is closed at once. A stored value below 1 reads as the
  // default.
  int MaxConnections = kDefaultMaxConnections;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;

  // ServerMode is Service while "RunAsService" is set, else the user's
  // "ServerMode" (Service there reads as WithAdministrator: only the
  // machine-wide flag makes a service); the rest from the chosen root. A
  // remote access password of an older installation is turned into a hash
  // here and stored as such by the next SaveToRegistry.
  void LoadFromRegistry();
  // Writes "RunAsService" to the machine-wide root first when it changes,
  // then the values under the root that this choice selects (and the user's
  // copy, see SaveToRoot). False when a write failed (LastSettingsWriteError
  // tells why); what was written before it stays.
  bool SaveToRegistry() const;
  // The values under `root` alone, without "RunAsService": the service
  // program, running with lent rights for a user, writes the machine-wide
  // root only, and the client keeps its user's copy itself.
  bool SaveToRoot(TRegRoot root) const;

  // The password as stored: a salted hash, empty when there is none. The
  // password itself is never kept.
  const std::string& RemoteAccessPasswordHash() const { return passwordHash_; }
  bool HasRemoteAccessPassword() const { return !passwordHash_.empty(); }
  // A new hash of `text` with a fresh salt; an empty text removes the
  // password.
  void SetRemoteAccessPassword(std::string_view text);
  bool VerifyRemoteAccessPassword(std::string_view text) const;
  // Takes a hash made elsewhere (a client's "SetOptions"); false, changing
  // nothing, unless it is a complete hash of the kind HashPassword makes.
  bool SetRemoteAccessPasswordHash(std::string_view hash);
  // The stored hash's method and salt without the hash proper: it tells
  // which password is stored without giving it away. Empty without one.
  std::string RemoteAccessPasswordSalt() const;

 private:
  std::string passwordHash_;
};

// ---- Server performance and e-mail settings --------------------------------------

class TServerPerformanceOption : public TCloneable {
 public:
  int SimultaneousLimit = 0;  // jobs at the same time; no limit below 1
  bool WakeComputer = false;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  // Appends "Performance".
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  // Under the chosen root, and the user's copy when that is the
  // machine-wide one; false when a write failed.
  bool SaveToRegistry() const;
  bool SaveToRoot(TRegRoot root) const;
  void LoadFromRegistry();
};

class TMailReportingOption : public TCloneable {
 public:
  std::string Server;
  int Port = kDefaultMailPort;
  bool Authenticate = false;
  std::string UserName;
  std::string Password;  // plain text in memory; scrambled in the store

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  // Appends "EMailReporting"; the user name and password only with
  // Authenticate.
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  bool SaveToRegistry() const;
  bool SaveToRoot(TRegRoot root) const;
  void LoadFromRegistry();
};

class TServerOptions : public TCloneable {
 public:
  TServerOptions();

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  // Appends "Options" holding "Performance" and "EMailReporting".
  void SaveToXml(pugi::xml_node parent) const override;
  // Both parts start again from their defaults, then read what is there.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  bool SaveToRegistry() const;
  bool SaveToRoot(TRegRoot root) const;
  void LoadFromRegistry();

  TServerPerformanceOption& Performance() { return *performance_; }
  const TServerPerformanceOption& Performance() const { return *performance_; }
  TMailReportingOption& MailReporting() { return *mailReporting_; }
  const TMailReportingOption& MailReporting() const { return *mailReporting_; }
  // Null changes nothing.
  void ReplacePerformance(std::unique_ptr<TServerPerformanceOption> part);
  void ReplaceMailReporting(std::unique_ptr<TMailReportingOption> part);

  // The server never sends the stored e-mail password to a client: it
  // blanks it before answering GetOptions...
  void BlankMailPassword();
  // ...and, for a SetOptions that brings the blank back while
  // authentication stays on, keeps the password it has stored.
  void KeepMailPasswordFrom(const TServerOptions& stored);

  // The remote access password travels only as a salted hash and only
  // towards the server: a "SetOptions" may bring a new one
  // (RemoteAccessPasswordHash). The server's "GetOptions" tells just the
  // salt of the one in effect (RemoteAccessPasswordSalt), so a client sees
  // that its password was taken. XML: "RemoteAccess" with the attributes
  // "PasswordHash" and "PasswordSalt", each only when not empty. Neither
  // is part of the settings store of these options.
  std::string RemoteAccessPasswordHash;
  std::string RemoteAccessPasswordSalt;

 private:
  std::unique_ptr<TServerPerformanceOption> performance_;
  std::unique_ptr<TMailReportingOption> mailReporting_;
};

// ---- The administration client's preferences ------------------------------------

// How a job log is opened.
enum TLogViewerType : int { lvNotepad = 0, lvAssociated = 1, lvSpecified = 2 };
// Captions of the main toolbar buttons.
enum TToolbarText : int { ttNoText = 0, ttAllText = 1, ttSelectiveText = 2 };

class TClientOption : public TCloneable {
 public:
  int ToolbarText = ttAllText;
  bool MinimizeToTray = true;
  bool MinimizeOnClose = true;
  bool WarnForRunningOnExit = true;
  bool PromptToCreateFolder = true;
  std::string FontName = "Tahoma";
  int FontSize = 8;
  int LogViewerType = lvNotepad;
  std::string LogViewer;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  // Under the user's root, in one write (false when it failed); reading
  // keeps the current value of anything missing.
  bool SaveToRegistry() const;
  void LoadFromRegistry();
};

}  // namespace palvero
