// The commands that talk to the server rather than to one item of its
// tree: log, watch, options and stop-server.
//
// Option keys. "options" names a server option by its place in the options
// document below the element "Options": element names joined by "/", and
// "@Name" as the last step for an attribute, for instance
// "Performance/SimultaneousLimit", "EMailReporting/@Server" or
// "EMailReporting/Authenticate/@UserName".

#include <charconv>
#include <fstream>
#include <iostream>
#include <pugixml.hpp>
#include <sstream>

#include "cli/CtlCommands.h"
#include "cli/CtlFormat.h"
#include "cli/CtlSession.h"
#include "cli/CtlTerminal.h"
#include "clientcore/LogText.h"
#include "model/CommonFunc.h"
#include "model/DateTime.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "net/ProtocolWords.h"
#include "platform/PasswordHash.h"

namespace palvero {

namespace {

// ---- log ---------------------------------------------------------------------------

class TLogCatcher : public TServerListener {
 public:
  // Keeps the bytes of a log only when its path matches the expected one, compared without regard
  // to case. Logs for other paths are ignored, and a later matching log overwrites an earlier one.
  void OnLog(TServerConnection&, const std::string& path, const std::string&,
             const std::string& bytes) override {
    if (SameTextNoCase(path, path_)) bytes_ = bytes;
  }
  // The path must be set before the catcher is added as a listener, as CmdLog does under the
  // connection's lock, or a matching log could be compared against an empty path.
  void Expect(const std::string& path) { path_ = path; }
  // Under the connection's mutex.
  const std::optional<std::string>& Bytes() const { return bytes_; }

 private:
  std::string path_;
  // Stays nullopt until a matching log arrives. CmdLog reads nullopt as "the server has no log for
  // this path".
  std::optional<std::string> bytes_;
};

// ---- watch -------------------------------------------------------------------------

// What a notification line says, with what the mirror made of it.
std::string DescribeMessage(TServerConnection& connection, const TServerMessage& message) {
  // Every line starts with the current time and the message word, then the parameter when there is
  // one. Only tree events get the mirror's view added.
  std::string line = DateTimeToText(Now()) + " " + message.Word;
  if (!message.Param.empty()) line += " " + message.Param;
  TTreeEvent kind;
  // Words that are not tree events are printed as they came, with nothing from the mirror.
  if (!TJobMirror::TreeEventOf(message.Word, kind)) return line;
  // May be null when the mirror holds no item at that path; each branch below then adds nothing to
  // the plain line.
  const TJobItem* item = connection.Mirror().Find(message.Param);
  if (kind == TTreeEvent::JobChange || kind == TTreeEvent::AddJob) {
    if (item != nullptr && item->IsJob()) {
      line += "  status: " + item->GetStatusText() + ", last run: " + item->GetLastRunText() +
              ", result: " + item->GetResultText();
    }
  } else if (kind == TTreeEvent::JobStat) {
    // The static_cast to TJob relies on the IsJob check just before it.
    if (item != nullptr && item->IsJob())
      line += "  " + RunProgressText(*static_cast<const TJob*>(item)->Statistics);
  } else if (kind == TTreeEvent::FolderChange || kind == TTreeEvent::AddFolder) {
    if (item != nullptr && !item->IsJob()) {
      // The folder count is one less than LocationCount().
      line += "  " + std::to_string(item->JobCount()) + " job(s), " +
              std::to_string(item->LocationCount() - 1) + " folder(s)";
    }
  }
  return line;
}

// Collects one described line per server message. CmdWatch swaps the lines out under the
// connection's lock and prints them outside it.
class TWatchPrinter : public TServerListener {
 public:
  void OnMessage(TServerConnection& connection, const TServerMessage& message) override {
    // The line is built when the message arrives, so it shows the mirror as it is at that moment,
    // not when the line is printed.
    lines_.push_back(DescribeMessage(connection, message));
  }
  // Under the connection's mutex.
  std::vector<std::string>& Lines() { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// ---- options -----------------------------------------------------------------------

class TOptionsCatcher : public TServerListener {
 public:
  // Copies into a fresh object, so a second options message replaces the first rather than merging
  // with it.
  void OnOptions(TServerConnection&, const TServerOptions& options) override {
    received_ = std::make_unique<TServerOptions>();
    received_->Assign(options);
  }
  // Moving out leaves received_ null, so a second Take with no new options in between returns
  // null.
  std::unique_ptr<TServerOptions> Take() { return std::move(received_); }

 private:
  std::unique_ptr<TServerOptions> received_;
};

using TKeyValues = std::vector<std::pair<std::string, std::string>>;

// True only for an element whose single child node is text or CDATA. Mixed content, a comment
// child or no child at all gives false.
bool HasOnlyText(pugi::xml_node element) {
  const pugi::xml_node first = element.first_child();
  return first && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) &&
         !first.next_sibling();
}

// Attributes come first, then either the element's own text or its child elements. For example,
// <EMailReporting Server="s"><Authenticate UserName="u"/></EMailReporting> gives
// EMailReporting/@Server=s and EMailReporting/Authenticate/@UserName=u.
void Flatten(pugi::xml_node element, const std::string& prefix, TKeyValues& out) {
  for (pugi::xml_attribute attribute : element.attributes())
    out.emplace_back((prefix.empty() ? "" : prefix + "/") + "@" + attribute.name(), attribute.value());
  // A text-only element yields a single key for itself; its text is the value.
  if (HasOnlyText(element)) {
    out.emplace_back(prefix, element.child_value());
    return;
  }
  bool hasChildren = false;
  for (pugi::xml_node child : element.children()) {
    // Text lying between child elements is not reported; only element children recurse.
    if (child.type() != pugi::node_element) continue;
    hasChildren = true;
    Flatten(child, (prefix.empty() ? "" : prefix + "/") + child.name(), out);
  }
  // An empty element with no attributes still yields "KEY=", so it is listed and can be unset. The
  // top element (empty prefix) never yields a key of its own.
  if (!hasChildren && element.attributes().empty() && !prefix.empty()) out.emplace_back(prefix, "");
}

// The options element of an options document.
pugi::xml_node OptionsElement(pugi::xml_document& document) {
  // A null node when the document element has no "Options" child. pugixml null nodes test false,
  // which LoadOptionsDocument relies on.
  return document.document_element().child("Options");
}

// Fails when serialisation yields nothing, when the text does not parse, or when there is no
// Options element.
bool LoadOptionsDocument(const TServerOptions& options, pugi::xml_document& document) {
  const std::optional<std::string> text = TXmlHandler::SaveObjectToText(options);
  return text && document.load_string(text->c_str()) && OptionsElement(document);
}

// An unloadable options object gives an empty list, the same as having no options at all.
TKeyValues FlattenOptions(const TServerOptions& options) {
  TKeyValues values;
  pugi::xml_document document;
  if (LoadOptionsDocument(options, document)) Flatten(OptionsElement(document), "", values);
  return values;
}

// Empty steps are dropped: "A//B/" gives ["A","B"], and "/" gives no steps at all.
std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> steps;
  std::string step;
  for (char c : key) {
    if (c == '/') {
      if (!step.empty()) steps.push_back(step);
      step.clear();
    } else {
      step += c;
    }
  }
  if (!step.empty()) steps.push_back(step);
  return steps;
}

// An "@" prefix is allowed only on the last step, and the rest must be non-empty and alphanumeric.
// "@" and "@@X" are rejected; steps reach here non-empty from SplitKey, so step[0] exists.
bool ValidStep(const std::string& step, bool last) {
  const std::string name = step[0] == '@' && last ? step.substr(1) : step;
  if (name.empty() || name[0] == '@') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// "EMailReporting/@Server" passes; "@Server/X" fails because "@" is not last; "Perf-1" fails on
// the hyphen.
bool ValidKey(const std::string& key) {
  const std::vector<std::string> steps = SplitKey(key);
  if (steps.empty()) return false;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (!ValidStep(steps[i], i + 1 == steps.size())) return false;
  return true;
}

// Keys are checked with ValidKey before they get here. Missing elements along the path are
// created, and an existing child with the step's name is reused.
void SetKey(pugi::xml_node options, const std::string& key, const std::string& value) {
  const std::vector<std::string> steps = SplitKey(key);
  pugi::xml_node node = options;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& step = steps[i];
    if (i + 1 == steps.size() && step[0] == '@') {
      const std::string name = step.substr(1);
      pugi::xml_attribute attribute = node.attribute(name.c_str());
      if (!attribute) attribute = node.append_attribute(name.c_str());
      attribute.set_value(value.c_str());
      return;
    }
    pugi::xml_node child = node.child(step.c_str());
    node = child ? child : node.append_child(step.c_str());
  }
  while (node.first_child()) node.remove_child(node.first_child());
  node.text().set(value.c_str());
}

// Returns false when any step or the final attribute does not exist. Removing an element removes
// its whole subtree.
bool UnsetKey(pugi::xml_node options, const std::string& key) {
  const std::vector<std::string> steps = SplitKey(key);
  pugi::xml_node node = options;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& step = steps[i];
    if (i + 1 == steps.size() && step[0] == '@') return node.remove_attribute(step.substr(1).c_str());
    node = node.child(step.c_str());
    if (!node) return false;
  }
  return node.parent().remove_child(node);
}

// Whether the options object kept `given` as `kept`: the same text, the
// same number, or a yes/no given as "true"/"false" and kept as 1/0.
bool SameOptionValue(const std::string& given, const std::string& kept) {
  if (given == kept) return true;
  long long a = 0, b = 0;
  const auto number = [](const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12abc" stops at "a" and is rejected.
    return error == std::errc() && at == end && !text.empty();
  };
  if (number(given, a) && number(kept, b)) return a == b;
  return (kept == "1" && SameTextNoCase(given, "true")) || (kept == "0" && SameTextNoCase(given, "false"));
}

// Returns the value of the first entry with exactly this key.
std::optional<std::string> FindValue(const TKeyValues& values, const std::string& key) {
  for (const auto& [k, v] : values)
    if (k == key) return v;
  return std::nullopt;
}

// Matches the key or anything beneath it: "A/B" matches "A/B/@C" but not "A/BC".
bool HasKeyWithin(const TKeyValues& values, const std::string& key) {
  for (const auto& [k, v] : values)
    if (k == key || k.starts_with(key + "/")) return true;
  return false;
}

// The assignments of "options set": the arguments, then the lines of
// --from-file (blank lines and lines starting with "#" left out).
std::optional<TCtlFailure> ReadAssignments(const TCtlOptions& options, TKeyValues& assignments) {
  // Args[0] is the action word "set", so the assignments start at Args[1]. File lines follow the
  // arguments, and a file name of "-" reads standard input.
  std::vector<std::string> texts(options.Args.begin() + 1, options.Args.end());
  if (options.FromFile) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (*options.FromFile != "-") {
      file.open(*options.FromFile);
      if (!file) return TCtlFailure{ceLocalFile, "cannot read " + *options.FromFile};
      in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
      // Drops the carriage return of CRLF line endings so it does not end up in the value.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      texts.push_back(line);
    }
  }
  for (const std::string& text : texts) {
    const std::size_t equals = text.find('=');
    // The key is everything before the first "=", and the value may contain more "=" or be empty.
    // "A/@B=x=y" sets A/@B to "x=y".
    if (equals == std::string::npos || !ValidKey(text.substr(0, equals))) {
      return TCtlFailure{ceUsage, "not KEY=VALUE with a key of the options document: " + text};
    }
    // The test is on the start of the whole text, so any key starting with RemoteAccess is
    // refused, longer names included.
    if (text.starts_with("RemoteAccess"))
      return TCtlFailure{ceUsage, "the remote access password is set with options set-password"};
    assignments.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  // Reached, for instance, when --from-file holds only comments and blank lines and no arguments
  // were given.
  if (assignments.empty()) return TCtlFailure{ceUsage, "options set needs at least one KEY=VALUE"};
  return std::nullopt;
}

// Asks the server for its options; null with `failure` set when none came.
std::unique_ptr<TServerOptions> FetchOptions(TCtlContext& context, TCtlFailure& failure) {
  // The listener is added before the request is sent so the reply cannot be missed, and it is
  // removed on every path. The options are taken under the connection's lock once Sync reports no
  // failure.
  TServerConnection& connection = context.Session.Connection();
  TOptionsCatcher catcher;
  connection.AddListener(&catcher);
  std::unique_ptr<TServerOptions> options;
  if (!connection.SendCommand(words::kGetOptions)) {
    failure = context.Session.FailureOf(TCtlSession::TWaitResult::Lost);
  } else if (auto synced = context.Session.Sync()) {
    failure = *synced;
  } else {
    auto lock = connection.Lock();
    options = catcher.Take();
    if (!options) failure = {ceRefused, "the server sent no options"};
  }
  connection.RemoveListener(&catcher);
  return options;
}

// Edits an XML copy of the current options and loads it into a fresh object. It then checks that
// every assignment survived and every removal stayed gone, sends that object, and fetches the
// options again to confirm the server stored them.
int SetOptions(TCtlContext& context, TServerOptions& current, const TKeyValues& assignments,
               const std::vector<std::string>& removals) {
  pugi::xml_document document;
  if (!LoadOptionsDocument(current, document))
    return CtlFail(context, ceRefused, "the server's options are unreadable");
  pugi::xml_node element = OptionsElement(document);
  for (const auto& [key, value] : assignments) SetKey(element, key, value);
  for (const std::string& key : removals) {
    // Stops at the first key that does not exist; nothing has been sent to the server at that
    // point.
    if (!UnsetKey(element, key)) return CtlFail(context, ceUsage, "no option " + key + " to unset");
  }
  // Read back through the options object: a key the server does not keep,
  // or a value it cannot hold, does not survive the round trip.
  TServerOptions changed;
  if (!TJobMirror::LoadPayload(changed, TXmlHandler::DocumentText(document), "Options")) {
    return CtlFail(context, ceUsage, "the options cannot be read back");
  }
  const TKeyValues result = FlattenOptions(changed);
  for (const auto& [key, value] : assignments) {
    const std::optional<std::string> kept = FindValue(result, key);
    // A key missing from the round trip, or a value that came back different under
    // SameOptionValue, rejects the whole set before anything is sent.
    if (!kept || !SameOptionValue(value, *kept)) {
      return CtlFail(context, ceUsage, key + "=" + value + " is not an option value the server keeps");
    }
  }
  for (const std::string& key : removals) {
    // A removed key that reappears after the round trip, itself or anything beneath it, cannot be
    // unset.
    if (HasKeyWithin(result, key)) return CtlFail(context, ceUsage, key + " cannot be unset");
  }
  TServerConnection& connection = context.Session.Connection();
  // The round-tripped object is sent, not the edited document, so the server receives only what
  // that object holds.
  if (!connection.SendCommandObject(words::kSetOptions, "", changed)) {
    return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
  }
  TCtlFailure failure;
  const std::unique_ptr<TServerOptions> stored = FetchOptions(context, failure);
  if (!stored) return CtlFail(context, failure);
  // The server never hands out the mail password, so it is not compared.
  TKeyValues expected = result;
  TKeyValues actual = FlattenOptions(*stored);
  // Entries whose key ends in "/@Password" are dropped from both lists; a top-level "@Password"
  // has no slash and would stay.
  for (TKeyValues* values : {&expected, &actual})
    std::erase_if(*values, [](const auto& entry) { return entry.first.ends_with("/@Password"); });
  // Vector equality: the keys, their order and their values must all match.
  if (expected != actual) return CtlFail(context, ceRefused, "the server did not take the options");
  context.Out << "Options set\n";
  return ceSuccess;
}

// The new remote access password: typed twice without echo on a terminal,
// else the first line of standard input. Never an argument.
std::optional<std::string> ReadNewPassword(TCtlContext& context, TCtlFailure& failure) {
  std::optional<std::string> password;
  // On a terminal the password is read twice. If the first read gives nothing, the empty check
  // below reports it; if the second is missing or differs, nothing changes.
  if (context.StdinIsTerminal) {
    password = ReadSecretLine("New remote access password: ");
    const std::optional<std::string> again = ReadSecretLine("The same again: ");
    if (password && (!again || *again != *password)) {
      failure = {ceUsage, "the two passwords differ; nothing was changed"};
      return std::nullopt;
    }
  } else {
    std::string line;
    // Only the first line of standard input is used; any later lines are left unread.
    if (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      password = line;
    }
  }
  // An empty password is refused as well as a missing one.
  if (!password || password->empty()) {
    failure = {ceUsage, "no password was given; nothing was changed"};
    return std::nullopt;
  }
  return password;
}

// Only a salted hash of the password goes to the server. The server tells
// the salt of the password it has in effect, which shows whether it took
// this one.
int SetRemoteAccessPassword(TCtlContext& context, TServerOptions& current, const std::string& password) {
  // The hash is made locally, and `made` reads it back so its salt is known. The server's reported
  // salt is later compared with that salt.
  const std::string hash = HashPassword(password);
  TStartOption made;
  if (!made.SetRemoteAccessPasswordHash(hash))
    return CtlFail(context, ceRefused, "the password cannot be hashed");
  current.RemoteAccessPasswordHash = hash;
  // Clearing the salt keeps the old password's salt from going out alongside the new hash.
  current.RemoteAccessPasswordSalt.clear();
  TServerConnection& connection = context.Session.Connection();
  if (!connection.SendCommandObject(words::kSetOptions, "", current)) {
    return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
  }
  TCtlFailure failure;
  const std::unique_ptr<TServerOptions> stored = FetchOptions(context, failure);
  if (!stored) return CtlFail(context, failure);
  // A different salt means the server kept some other password in effect.
  if (stored->RemoteAccessPasswordSalt != made.RemoteAccessPasswordSalt()) {
    return CtlFail(context, ceRefused,
                   "the server did not take the new password (the server's diagnostic output tells why)");
  }
  context.Out << "The remote access password of " << context.Session.ServerName() << " is set\n";
  return ceSuccess;
}

}  // namespace

// The item is looked up and the listener added under the connection's lock. Early returns before
// AddListener need no removal; after it, every path removes the listener.
int CmdLog(TCtlContext& context) {
  TServerConnection& connection = context.Session.Connection();
  TLogCatcher catcher;
  std::string path;
  {
    auto lock = connection.Lock();
    TCtlFailure failure;
    const TJobItem* item = FindArgumentItem(context, context.Options.Args[0], failure);
    if (item == nullptr) return CtlFail(context, failure);
    if (!item->IsJob()) return CtlFail(context, cePathNotFound, "no job at " + item->GetTreePath());
    const TJobStatus status = static_cast<const TJob*>(item)->Status;
    // The server hands out no log while a run writes it.
    if (status == jsWaiting || status == jsRunning || status == jsPaused) {
      return CtlFail(
          context, ceNotPossible,
          "the log of " + item->GetTreePath() + " is in use by its run (" + item->GetStatusText() + ")");
    }
    path = item->GetTreePath();
    catcher.Expect(path);
    connection.AddListener(&catcher);
  }
  std::optional<std::string> bytes;
  std::optional<TCtlFailure> failure;
  // A send that fails is reported as a lost connection.
  if (!connection.SendCommand(words::kGetLog, path)) {
    failure = context.Session.FailureOf(TCtlSession::TWaitResult::Lost);
  } else {
    failure = context.Session.Sync();
  }
  {
    auto lock = connection.Lock();
    // The bytes are copied under the lock, so they stay valid after the listener is removed.
    bytes = catcher.Bytes();
  }
  connection.RemoveListener(&catcher);
  if (failure) return CtlFail(context, *failure);
  if (!bytes) return CtlFail(context, ceRefused, "the server has no log for " + path);
  // The log is converted from its stored byte form to UTF-8 before printing.
  context.Out << LogBytesToUtf8(*bytes) << std::flush;
  return ceSuccess;
}

// Loops until a wait ends other than Reached. The lines are swapped out under the lock and printed
// outside it, so printing never holds the connection's lock.
int CmdWatch(TCtlContext& context) {
  TServerConnection& connection = context.Session.Connection();
  TWatchPrinter printer;
  connection.AddListener(&printer);
  // Said once everything from here on reaches this connection, so that a
  // script (or a test) knows when to start acting.
  context.Err << "Watching " << context.Session.ServerName() << " (Ctrl+C ends)" << std::endl;
  // Also while lines are printed between two waits.
  TInterruptScope interrupts(&connection);
  // Stays ceSuccess when the watch ends with an interrupt.
  int code = ceSuccess;
  for (;;) {
    const TCtlSession::TWaitResult result =
        context.Session.Wait([&] { return !printer.Lines().empty(); }, -1);
    std::vector<std::string> lines;
    {
      auto lock = connection.Lock();
      lines.swap(printer.Lines());
    }
    // Lines are printed before the result is checked, so lines gathered before a failure or
    // interrupt are still shown.
    for (const std::string& line : lines) context.Out << line << '\n';
    context.Out << std::flush;
    if (result == TCtlSession::TWaitResult::Reached) continue;
    // An interrupt is the normal end of watching.
    if (result != TCtlSession::TWaitResult::Interrupted)
      code = CtlFail(context, context.Session.FailureOf(result));
    break;
  }
  connection.RemoveListener(&printer);
  return code;
}

// Args[0] is the action, and `extra` counts the arguments after it. --xml is refused for every
// action but get, and unset keys are checked here; set keys are checked later in ReadAssignments.
std::optional<TCtlFailure> CheckOptions(const TCtlOptions& options, bool) {
  const std::string& action = options.Args[0];
  const std::size_t extra = options.Args.size() - 1;
  if (action == "get") {
    if (extra > 0 || options.FromFile) return TCtlFailure{ceUsage, "options get takes no more arguments"};
    return std::nullopt;
  }
  if (options.Xml) return TCtlFailure{ceUsage, "--xml applies to options get only"};
  if (action == "set") {
    if (extra == 0 && !options.FromFile) return TCtlFailure{ceUsage, "options set needs KEY=VALUE arguments"};
    return std::nullopt;
  }
  if (action == "set-password") {
    if (extra > 0 || options.FromFile) {
      return TCtlFailure{
          ceUsage,
          "options set-password takes no arguments: the password is typed or read from standard "
          "input"};
    }
    return std::nullopt;
  }
  if (action == "unset") {
    if (extra == 0 || options.FromFile) return TCtlFailure{ceUsage, "options unset needs the KEYs to remove"};
    for (std::size_t i = 1; i < options.Args.size(); ++i)
      if (!ValidKey(options.Args[i]))
        return TCtlFailure{ceUsage, "not a key of the options document: " + options.Args[i]};
    return std::nullopt;
  }
  return TCtlFailure{ceUsage, "options needs get, set, unset or set-password, not '" + action + "'"};
}

// Input is read and checked before the server is asked anything, so a bad password or assignment
// fails with nothing sent.
int CmdOptions(TCtlContext& context) {
  const std::string& action = context.Options.Args[0];
  TKeyValues assignments;
  std::vector<std::string> removals;
  std::optional<std::string> password;
  if (action == "set-password") {
    TCtlFailure failure;
    password = ReadNewPassword(context, failure);
    if (!password) return CtlFail(context, failure);
  } else if (action == "set") {
    if (auto failure = ReadAssignments(context.Options, assignments)) return CtlFail(context, *failure);
  } else if (action == "unset") {
    removals.assign(context.Options.Args.begin() + 1, context.Options.Args.end());
  }
  TCtlFailure failure;
  std::unique_ptr<TServerOptions> options = FetchOptions(context, failure);
  if (!options) return CtlFail(context, failure);
  if (password) return SetRemoteAccessPassword(context, *options, *password);
  // Both set and unset go through SetOptions; for each, the other list is empty.
  if (action != "get") return SetOptions(context, *options, assignments, removals);
  if (context.Options.Xml) {
    // If serialisation fails, nothing is printed and the command still succeeds.
    context.Out << TXmlHandler::SaveObjectToText(*options).value_or("");
    return ceSuccess;
  }
  for (const auto& [key, value] : FlattenOptions(*options)) context.Out << key << '=' << value << '\n';
  return ceSuccess;
}

// Any wait result other than Interrupted or TimedOut is reported as a stopped server, reaching
// Disconnected included.
int CmdStopServer(TCtlContext& context) {
  TServerConnection& connection = context.Session.Connection();
  if (!connection.SendCommand(words::kStopServer)) {
    return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
  }
  // A stopping server asks its runs to stop, waits until they have ended
  // and saved their jobs, and only then ends this connection: its end
  // means the server is done.
  const TCtlSession::TWaitResult result = context.Session.Wait(
      [&] { return connection.State() == TConnectionState::Disconnected; }, context.Session.TimeoutMs());
  if (result == TCtlSession::TWaitResult::Interrupted)
    return CtlFail(context, context.Session.FailureOf(result));
  if (result == TCtlSession::TWaitResult::TimedOut) {
    // The message states Options.TimeoutSeconds, while the wait itself used the session's
    // TimeoutMs.
    return CtlFail(context, ceRefused,
                   "the server " + context.Session.ServerName() + " did not stop within " +
                       std::to_string(context.Options.TimeoutSeconds) +
                       " s; its runs may still be ending, and it stops once they have");
  }
  context.Out << "Server " << context.Session.ServerName() << " stopped\n";
  return ceSuccess;
}

}  // namespace palvero
