// A second, separate server for cases across servers: the palvero-svr
// program on a free port with a jobs folder and settings of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli/CtlTestUtil.h"

namespace palvero::test {

class SecondServer {
 public:
  SecondServer(const std::filesystem::path& jobs, const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    process_ = std::make_unique<ChildProcess>(
        PALVERO_SVR_PROGRAM, std::vector<std::string>{"--port", "0", "--jobs-folder", jobs.string()},
        ChildProcess::Options{{{"PALVERO_HOME", home.string()}}, {}, false});
    if (!process_->WaitForOutput(", jobs folder", true)) return;
    std::smatch match;
    const std::string err = process_->Collected().Err;
    if (std::regex_search(err, match, std::regex("listening on port ([0-9]+)"))) port_ = std::stoi(match[1]);
  }
  // 0 when it did not come up.
  int Port() const { return port_; }
  void Signal(int signal) { process_->Signal(signal); }

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace palvero::test
