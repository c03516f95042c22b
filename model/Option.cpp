/*
 * Reads and writes the settings of the server and the client in the registry and, for the server
 * options, also as XML. The machine-wide RunAsService flag chooses the root: the machine-wide one
 * when it is set, else the user's; server settings written to the machine-wide root are written
 * again under the user's. The remote access password is kept only as a hash, and a scrambled value
 * of an older installation is turned into a hash when it is read. TServerOptions owns its
 * performance and mail parts and replaces them whole on load and assign, while TClientOption lives
 * only under the user's root.
 */
#include "model/Option.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "model/CommonFunc.h"
#include "model/XmlHandler.h"
#include "platform/DataDirectory.h"
#include "platform/PasswordHash.h"
#include "platform/SecretKeys.h"

namespace palvero {
namespace {

using X = TXmlHandler;
constexpr TRegRoot kMachine = TRegRoot::Machine;
constexpr TRegRoot kUser = TRegRoot::User;

// ScrambleText both ways (it is its own inverse). It refuses a NUL, which
// no stored or typed password can hold; such a value is dropped rather than
// stored half-scrambled.
std::string ScrambleOrEmpty(const std::string& key, std::string_view text) {
  // Empty text stays empty without calling ScrambleText.
  if (text.empty()) return {};
  try {
    return ScrambleText(key, text);
  } catch (const std::invalid_argument&) {
    // A refused value is dropped instead of passing the exception on.
    return {};
  }
}

// The stored remote access password as a hash: a hash stays as it is; a
// scrambled password of an older installation is unscrambled and hashed.
std::string StoredPasswordToHash(const std::string& stored) {
  // An empty value stays empty, and one that IsPasswordHash accepts is returned unchanged.
  if (stored.empty() || IsPasswordHash(stored)) return stored;
  const std::string password = ScrambleOrEmpty(RemoteAccessPasswordKey(), stored);
  // If unscrambling yields nothing, no hash is made and no password is set.
  return password.empty() ? std::string() : HashPassword(password);
}

std::string ReadStoredRemoteAccessPassword(TRegRoot root) {
  return RegReadText(root, kRegKeyServer, "RemoteAccessPassword", "");
}

// Writes under the chosen root and, when that is the machine-wide one,
// again under the user's root, so that the user's copy stays current.
template <class Write>
bool WriteUnderChosenRoots(Write write) {
  const TRegRoot root = GetRegistryRoot();
  // If the first write fails, the user's root is not touched and the result is false.
  if (!write(root)) return false;
  // As a service: machine-wide root first, then the user's, and the second write decides the
  // result. Otherwise only the user's root is written and this returns true.
  return root != kMachine || write(kUser);
}

std::string ReadJobFolder(TRegRoot root) {
  const std::string folder = RegReadText(root, kRegKeyServer, "JobFolder", "");
  // A blank or whitespace-only value falls back to "Jobs" in the data directory that matches the
  // root.
  if (TrimBlanks(folder).empty()) return DefaultJobFolder(root == kMachine);
  return folder;
}

}  // namespace

// ---- Readers of the server ----------------------------------------------------------

bool IsRunAsService() {
  // Always read from the machine-wide root, since this flag decides which root the other readers
  // use.
  return RegReadBool(kMachine, kRegKeyServer, "RunAsService", false);
}

TRegRoot GetRegistryRoot() {
  return IsRunAsService() ? kMachine : kUser;
}

std::string DefaultJobFolder(bool asService) {
  return JoinFsPath(DataDirectory(asService), "Jobs");
}

std::string GetJobFolder() {
  return ReadJobFolder(GetRegistryRoot());
}

int GetServerPort() {
  return RegReadInt(GetRegistryRoot(), kRegKeyServer, "ServerPort", kDefaultServerPort);
}

bool GetAllowRemoteAdmin() {
  return RegReadBool(GetRegistryRoot(), kRegKeyServer, "AllowRemoteAdmin", false);
}

bool VerifyRemoteAccessPassword(std::string_view text) {
  if (text.empty()) return false;
  // Empty text never matches. The stored value is read again and converted to a hash on each call.
  return VerifyPassword(text, StoredPasswordToHash(ReadStoredRemoteAccessPassword(GetRegistryRoot())));
}

int GetSimultaneousLimit() {
  // 0 means no limit; see GetEffectiveServerLimit.
  return RegReadInt(GetRegistryRoot(), kRegKeyPerformance, "SimultaneousLimit", 0);
}

int GetMaxDeletePercent() {
  const int percent =
      RegReadInt(GetRegistryRoot(), kRegKeyPerformance, "MaxDeletePercent", kDefaultMaxDeletePercent);
  // A stored value outside 0 to 100 is clamped, e.g. 150 gives 100 and -5 gives 0.
  return std::clamp(percent, 0, 100);
}

std::string GetStateFolder() {
  // The data directory follows the same flag that chooses the registry root.
  return JoinFsPath(DataDirectory(IsRunAsService()), "state");
}

int GetEffectiveServerLimit() {
  const int limit = GetSimultaneousLimit();
  // Zero or negative becomes INT_MAX, so callers can compare against it without treating "no
  // limit" as a special case.
  return limit > 0 ? limit : INT_MAX;
}

bool GetWakeComputer() {
  return RegReadBool(GetRegistryRoot(), kRegKeyPerformance, "WakeComputer", false);
}

bool GetShowServerWindow() {
  return RegReadBool(GetRegistryRoot(), kRegKeyServer, "ShowServerWindow", false);
}

// ---- TStartOption ------------------------------------------------------------------

std::unique_ptr<TCloneable> TStartOption::Create() const {
  return std::make_unique<TStartOption>();
}

void TStartOption::Assign(const TCloneable& source) {
  *this = SameClass<TStartOption>(source);
}

void TStartOption::SetRemoteAccessPassword(std::string_view text) {
  // Empty text clears the password; otherwise only the hash is kept.
  passwordHash_ = text.empty() ? std::string() : HashPassword(text);
}

bool TStartOption::VerifyRemoteAccessPassword(std::string_view text) const {
  return VerifyPassword(text, passwordHash_);
}

bool TStartOption::SetRemoteAccessPasswordHash(std::string_view hash) {
  // "$y$" parameters "$" salt "$" hash, each part present: a setting
  // without its hash would match no password at all.
  if (!hash.starts_with("$y$") || !IsPasswordHash(hash)) return false;
  // The rest after the prefix must be parameters, salt and hash, separated by '$'.
  const std::string_view parts = hash.substr(3);
  const std::size_t salt = parts.find('$');
  const std::size_t proper = salt == std::string_view::npos ? salt : parts.find('$', salt + 1);
  // Rejected: empty parameters (salt == 0), no second '$', an empty salt, an empty hash, or a
  // further '$'. E.g. "$y$P$S$H" gives parts "P$S$H", salt 1 and proper 3 against a size of 5, so
  // it is accepted. On failure the held hash is unchanged.
  if (salt == 0 || proper == std::string_view::npos || proper == salt + 1 || proper + 1 == parts.size() ||
      parts.find('$', proper + 1) != std::string_view::npos)
    return false;
  passwordHash_ = std::string(hash);
  return true;
}

std::string TStartOption::RemoteAccessPasswordSalt() const {
  const std::size_t last = passwordHash_.rfind('$');
  // Everything before the last '$', e.g. "$y$P$S$H" gives "$y$P$S"; no '$', or one only at the
  // start, gives empty.
  return last == std::string::npos || last == 0 ? std::string() : passwordHash_.substr(0, last);
}

void TStartOption::LoadFromRegistry() {
  const bool service = IsRunAsService();
  // Service mode comes from the machine-wide flag alone.
  if (service) {
    ServerMode = smService;
  } else {
    // Only the machine-wide flag makes a service; a user's stored Service
    // mode is left over from a set-up that no longer holds.
    const int mode = RegReadInt(kUser, kRegKeyServer, "ServerMode", smWithAdministrator);
    ServerMode = mode == smService ? smWithAdministrator : mode;
  }
  // The remaining values are read from the same root that GetRegistryRoot would choose.
  const TRegRoot root = service ? kMachine : kUser;
  JobFolder = ReadJobFolder(root);
  ServerPort = RegReadInt(root, kRegKeyServer, "ServerPort", kDefaultServerPort);
  AllowRemoteAdmin = RegReadBool(root, kRegKeyServer, "AllowRemoteAdmin", false);
  MaxConnections = RegReadInt(root, kRegKeyServer, "MaxConnections", kDefaultMaxConnections);
  // A stored count below 1 falls back to the default.
  if (MaxConnections < 1) MaxConnections = kDefaultMaxConnections;
  // An older scrambled password is read as its hash.
  passwordHash_ = StoredPasswordToHash(ReadStoredRemoteAccessPassword(root));
}

bool TStartOption::SaveToRegistry() const {
  // The machine-wide flag is written only when it changes: a user who may
  // not write there keeps the standalone server without an error.
  const bool service = ServerMode == smService;
  // Fails only if the flag needs changing and cannot be written.
  if (service != IsRunAsService() && !RegWriteBool(kMachine, kRegKeyServer, "RunAsService", service))
    return false;
  // GetRegistryRoot reads the flag after it was written, so switching modes writes the values
  // under the new mode's root.
  return WriteUnderChosenRoots([this](TRegRoot root) { return SaveToRoot(root); });
}

bool TStartOption::SaveToRoot(TRegRoot root) const {
  // Flags go as 1 or 0, and the password as its hash.
  return RegWriteValues(root, kRegKeyServer,
                        {{"ServerMode", ServerMode},
                         {"JobFolder", JobFolder},
                         {"ServerPort", ServerPort},
                         {"AllowRemoteAdmin", AllowRemoteAdmin ? 1 : 0},
                         {"MaxConnections", MaxConnections},
                         {"RemoteAccessPassword", passwordHash_}});
}

// ---- TServerPerformanceOption ----------------------------------------------------------

std::unique_ptr<TCloneable> TServerPerformanceOption::Create() const {
  return std::make_unique<TServerPerformanceOption>();
}

void TServerPerformanceOption::Assign(const TCloneable& source) {
  *this = SameClass<TServerPerformanceOption>(source);
}

void TServerPerformanceOption::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddChild(parent, "Performance");
  X::AddIntChild(element, "SimultaneousLimit", SimultaneousLimit);
  X::AddBoolChild(element, "WakeComputer", WakeComputer);
}

void TServerPerformanceOption::LoadFromXml(pugi::xml_node element, const std::string&) {
  // Each read falls back to the held value, so a missing child keeps what the object had.
  SimultaneousLimit = X::ReadChildInt(element, "SimultaneousLimit", SimultaneousLimit);
  WakeComputer = X::ReadChildBool(element, "WakeComputer", WakeComputer);
}

bool TServerPerformanceOption::SaveToRegistry() const {
  return WriteUnderChosenRoots([this](TRegRoot root) { return SaveToRoot(root); });
}

bool TServerPerformanceOption::SaveToRoot(TRegRoot root) const {
  return RegWriteValues(root, kRegKeyPerformance,
                        {{"SimultaneousLimit", SimultaneousLimit}, {"WakeComputer", WakeComputer ? 1 : 0}});
}

void TServerPerformanceOption::LoadFromRegistry() {
  const TRegRoot root = GetRegistryRoot();
  // Unlike the XML load, missing values give 0 and false, not the held values.
  SimultaneousLimit = RegReadInt(root, kRegKeyPerformance, "SimultaneousLimit", 0);
  WakeComputer = RegReadBool(root, kRegKeyPerformance, "WakeComputer", false);
}

// ---- TMailReportingOption ---------------------------------------------------------------

std::unique_ptr<TCloneable> TMailReportingOption::Create() const {
  return std::make_unique<TMailReportingOption>();
}

void TMailReportingOption::Assign(const TCloneable& source) {
  *this = SameClass<TMailReportingOption>(source);
}

void TMailReportingOption::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddChild(parent, "EMailReporting");
  X::WriteAttr(element, "Server", Server);
  X::WriteIntAttr(element, "Port", Port);
  // Without authentication no "Authenticate" element is written, so the user name and password are
  // left out.
  if (!Authenticate) return;
  pugi::xml_node authenticate = X::AddChild(element, "Authenticate");
  X::WriteAttr(authenticate, "UserName", UserName);
  X::WriteAttr(authenticate, "Password", Password);
}

void TMailReportingOption::LoadFromXml(pugi::xml_node element, const std::string&) {
  Server = X::ReadAttr(element, "Server", Server);
  Port = X::ReadIntAttr(element, "Port", Port);
  pugi::xml_node authenticate = X::FindChild(element, "Authenticate");
  // Authentication follows the element's presence; when it is absent, UserName and Password keep
  // their previous values.
  Authenticate = static_cast<bool>(authenticate);
  if (!authenticate) return;
  UserName = X::ReadAttr(authenticate, "UserName", UserName);
  Password = X::ReadAttr(authenticate, "Password", Password);
}

bool TMailReportingOption::SaveToRegistry() const {
  return WriteUnderChosenRoots([this](TRegRoot root) { return SaveToRoot(root); });
}

bool TMailReportingOption::SaveToRoot(TRegRoot root) const {
  return RegWriteValues(root, kRegKeyMailReporting,
                        {{"Server", Server},
                         {"Port", Port},
                         {"Authenticate", Authenticate ? 1 : 0},
                         {"UserName", UserName},
                         {"Password", ScrambleOrEmpty(PasswordKey(), Password)}});
}

void TMailReportingOption::LoadFromRegistry() {
  const TRegRoot root = GetRegistryRoot();
  Server = RegReadText(root, kRegKeyMailReporting, "Server", "");
  Port = RegReadInt(root, kRegKeyMailReporting, "Port", kDefaultMailPort);
  Authenticate = RegReadBool(root, kRegKeyMailReporting, "Authenticate", false);
  UserName = RegReadText(root, kRegKeyMailReporting, "UserName", "");
  // The same call unscrambles it, since the scramble is its own inverse.
  Password = ScrambleOrEmpty(PasswordKey(), RegReadText(root, kRegKeyMailReporting, "Password", ""));
}

// ---- TServerOptions ------------------------------------------------------------------------

TServerOptions::TServerOptions()
    : performance_(std::make_unique<TServerPerformanceOption>()),
      mailReporting_(std::make_unique<TMailReportingOption>()) {}

std::unique_ptr<TCloneable> TServerOptions::Create() const {
  return std::make_unique<TServerOptions>();
}

void TServerOptions::Assign(const TCloneable& source) {
  const auto& other = SameClass<TServerOptions>(source);
  // The copies belong to this object alone.
  ReplacePerformance(Clone(other.performance_));
  ReplaceMailReporting(Clone(other.mailReporting_));
  RemoteAccessPasswordHash = other.RemoteAccessPasswordHash;
  RemoteAccessPasswordSalt = other.RemoteAccessPasswordSalt;
}

void TServerOptions::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddChild(parent, "Options");
  performance_->SaveToXml(element);
  mailReporting_->SaveToXml(element);
  // "RemoteAccess" is written only when the hash or the salt is set, and each attribute only when
  // non-empty.
  if (RemoteAccessPasswordHash.empty() && RemoteAccessPasswordSalt.empty()) return;
  pugi::xml_node remote = X::AddChild(element, "RemoteAccess");
  if (!RemoteAccessPasswordHash.empty()) X::WriteAttr(remote, "PasswordHash", RemoteAccessPasswordHash);
  if (!RemoteAccessPasswordSalt.empty()) X::WriteAttr(remote, "PasswordSalt", RemoteAccessPasswordSalt);
}

void TServerOptions::LoadFromXml(pugi::xml_node element, const std::string& version) {
  performance_ = std::make_unique<TServerPerformanceOption>();
  // Fresh parts, so a missing element gives defaults and not values left from before.
  mailReporting_ = std::make_unique<TMailReportingOption>();
  if (pugi::xml_node performance = X::FindChild(element, "Performance"))
    performance_->LoadFromXml(performance, version);
  if (pugi::xml_node mail = X::FindChild(element, "EMailReporting"))
    mailReporting_->LoadFromXml(mail, version);
  pugi::xml_node remote = X::FindChild(element, "RemoteAccess");
  // Without "RemoteAccess" both values become empty.
  RemoteAccessPasswordHash = remote ? X::ReadAttr(remote, "PasswordHash", "") : std::string();
  RemoteAccessPasswordSalt = remote ? X::ReadAttr(remote, "PasswordSalt", "") : std::string();
}

bool TServerOptions::SaveToRegistry() const {
  // The mail settings are not written if writing the performance settings fails.
  return performance_->SaveToRegistry() && mailReporting_->SaveToRegistry();
}

bool TServerOptions::SaveToRoot(TRegRoot root) const {
  return performance_->SaveToRoot(root) && mailReporting_->SaveToRoot(root);
}

void TServerOptions::LoadFromRegistry() {
  performance_->LoadFromRegistry();
  mailReporting_->LoadFromRegistry();
}

void TServerOptions::ReplacePerformance(std::unique_ptr<TServerPerformanceOption> part) {
  ReplaceOwned(performance_, std::move(part));
}

void TServerOptions::ReplaceMailReporting(std::unique_ptr<TMailReportingOption> part) {
  ReplaceOwned(mailReporting_, std::move(part));
}

void TServerOptions::BlankMailPassword() {
  // Only the mail password is cleared; the other mail settings stay.
  mailReporting_->Password.clear();
}

void TServerOptions::KeepMailPasswordFrom(const TServerOptions& stored) {
  TMailReportingOption& mail = *mailReporting_;
  // Takes the stored password when authentication is on in both this object and the stored one,
  // but the password here is empty.
  if (mail.Authenticate && mail.Password.empty() && stored.MailReporting().Authenticate)
    mail.Password = stored.MailReporting().Password;
}

// ---- TClientOption -------------------------------------------------------------------------

std::unique_ptr<TCloneable> TClientOption::Create() const {
  return std::make_unique<TClientOption>();
}

void TClientOption::Assign(const TCloneable& source) {
  *this = SameClass<TClientOption>(source);
}

bool TClientOption::SaveToRegistry() const {
  // Client settings always go under the user's root, whatever the chosen root.
  return RegWriteValues(kUser, kRegKeyPalvero,
                        {{"ToolbarText", ToolbarText},
                         {"MinimizeToTray", MinimizeToTray ? 1 : 0},
                         {"MinimizeOnClose", MinimizeOnClose ? 1 : 0},
                         {"WarnForRunningOnExit", WarnForRunningOnExit ? 1 : 0},
                         {"PromptToCreateFolder", PromptToCreateFolder ? 1 : 0},
                         {"FontName", FontName},
                         {"FontSize", FontSize},
                         {"LogViewerType", LogViewerType},
                         {"LogViewer", LogViewer}});
}

void TClientOption::LoadFromRegistry() {
  // Each read falls back to the held value, so a missing value keeps the object's setting.
  ToolbarText = RegReadInt(kUser, kRegKeyPalvero, "ToolbarText", ToolbarText);
  MinimizeToTray = RegReadBool(kUser, kRegKeyPalvero, "MinimizeToTray", MinimizeToTray);
  MinimizeOnClose = RegReadBool(kUser, kRegKeyPalvero, "MinimizeOnClose", MinimizeOnClose);
  WarnForRunningOnExit = RegReadBool(kUser, kRegKeyPalvero, "WarnForRunningOnExit", WarnForRunningOnExit);
  PromptToCreateFolder = RegReadBool(kUser, kRegKeyPalvero, "PromptToCreateFolder", PromptToCreateFolder);
  FontName = RegReadText(kUser, kRegKeyPalvero, "FontName", FontName);
  FontSize = RegReadInt(kUser, kRegKeyPalvero, "FontSize", FontSize);
  LogViewerType = RegReadInt(kUser, kRegKeyPalvero, "LogViewerType", LogViewerType);
  LogViewer = RegReadText(kUser, kRegKeyPalvero, "LogViewer", LogViewer);
}

}  // namespace palvero
