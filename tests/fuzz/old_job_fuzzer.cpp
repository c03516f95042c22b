// One older job file (INI-style, as ".ini" or ".pvx") through the client's
// Import: the input is written to a file and read by ReadImportFile, so the
// decoding by byte order mark, UTF-8 or Windows-1252, the section and key
// lookup, the 1.x and 2.0 section readers and the schedule conversion all
// see it as they would see a file the user chose.
//
// Beyond crashes, leaks and undefined behaviour:
//   - the decoded text is valid UTF-8, whatever the bytes were, since
//     everything after it (job names, paths, the XML sent to the server)
//     takes it as such;
//   - every job the import keeps saves to a document that loads back and
//     saves to the same text, since that document is what the client sends
//     to the server and what the server keeps as the job file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/IniFile.h"
#include "clientcore/JobImport.h"
#include "model/CommonFunc.h"
#include "model/DateTime.h"
#include "model/XmlHandler.h"

namespace {

using palvero::TXmlHandler;

[[noreturn]] void Fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, first.c_str(), second.c_str());
  std::abort();
}

// A file in a scratch folder of this process, removed at exit.
const std::string& ScratchFile() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "palvero-old-job-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    static const std::string removed = folder;
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(removed, error);
    });
    return folder + "/jobs.ini";
  }();
  return path;
}

void CheckRoundTrip(const palvero::TJob& job) {
  const std::optional<std::string> text = TXmlHandler::SaveObjectToText(job);
  if (!text) Fail("an imported job does not save", job.Name, "");
  palvero::TJob reread;
  if (!TXmlHandler::LoadObjectFromText(reread, *text))
    Fail("an imported job's document does not load", *text, "");
  const std::optional<std::string> again = TXmlHandler::SaveObjectToText(reread);
  if (!again || *again != *text)
    Fail("saving an imported job's document changes it", *text, again.value_or(""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = palvero::DecodeIniBytes(bytes);
  if (!palvero::IsValidUtf8(decoded)) Fail("decoded text is not valid UTF-8", std::string(bytes), decoded);

  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) Fail("cannot write the scratch file", ScratchFile(), "");
  }
  palvero::TImportResult result;
  palvero::ReadImportFile(ScratchFile(), result, palvero::EncodeDateTime(2026, 12, 13, 5, 0, 0));
  for (const auto& job : result.Jobs) CheckRoundTrip(*job);
  return 0;
}
