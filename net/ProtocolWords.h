// The words of the command protocol, shared by the server and every client so
// that the two sides cannot drift apart. A line is a word, a blank and its
// parameter; words are matched without regard to case (SameWord), so their
// spelling here is the one that is sent.
#pragma once

#include <string_view>

namespace palvero::words {

// The greeting: "Welcome" with this text, then "Version" with the protocol
// version. A client speaks only to a server of exactly this version.
inline constexpr std::string_view kWelcomeText = "to Palvero Server";
inline constexpr std::string_view kProtocolVersion = "3.0.5";

// Commands a client sends. Some of them come back as the reply or the
// notification of the same name (AddJob, AddFolder, Edit, Rename, Delete,
// GetLog, GetOptions).
inline constexpr std::string_view kList = "List";
inline constexpr std::string_view kAddJob = "AddJob";
inline constexpr std::string_view kAddFolder = "AddFolder";
inline constexpr std::string_view kEdit = "Edit";
inline constexpr std::string_view kFinishEdit = "FinishEdit";
inline constexpr std::string_view kCancelEdit = "CancelEdit";
inline constexpr std::string_view kRename = "Rename";
inline constexpr std::string_view kDelete = "Delete";
inline constexpr std::string_view kEnable = "Enable";
inline constexpr std::string_view kDisable = "Disable";
inline constexpr std::string_view kPostpone = "Postpone";
inline constexpr std::string_view kBringForward = "BringForward";
inline constexpr std::string_view kRun = "Run";
inline constexpr std::string_view kRunAlone = "RunAlone";
inline constexpr std::string_view kSimulate = "Simulate";
inline constexpr std::string_view kSimulateAlone = "SimulateAlone";
inline constexpr std::string_view kAutoRun = "AutoRun";
inline constexpr std::string_view kPause = "Pause";
inline constexpr std::string_view kStop = "Stop";
inline constexpr std::string_view kGetLog = "GetLog";
inline constexpr std::string_view kGetOptions = "GetOptions";
inline constexpr std::string_view kSetOptions = "SetOptions";
inline constexpr std::string_view kStopServer = "StopServer";
inline constexpr std::string_view kRestartServer = "RestartServer";
inline constexpr std::string_view kPassword = "Password";
inline constexpr std::string_view kQuit = "Quit";

// What the server alone sends: the greeting, the answers to a login, the
// notifications of a changed item or a run's progress, and the answer to a
// word it does not know (two words, "Unknown" and the parameter "Command").
inline constexpr std::string_view kWelcome = "Welcome";
inline constexpr std::string_view kVersion = "Version";
inline constexpr std::string_view kAuthenticated = "Authenticated";
inline constexpr std::string_view kUnauthenticated = "Unauthenticated";
inline constexpr std::string_view kJobChange = "JobChange";
inline constexpr std::string_view kFolderChange = "FolderChange";
inline constexpr std::string_view kJobStat = "JobStat";
inline constexpr std::string_view kUnknownCommand = "Unknown Command";

}  // namespace palvero::words
