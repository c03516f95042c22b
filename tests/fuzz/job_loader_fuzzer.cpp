// Feeds one document to every reader of the job model's XML: a job file, a
// folder of jobs, the server options, and the server's checks of the
// "Job", "Location" and "Options" payloads a client sends.
//
// Beyond crashes, leaks and undefined behaviour, a document that loads must
// come back the same through the writer: saving what was read, reading that
// and saving again gives the same text. A difference means a job saved by
// the server, or sent back and forth with a client, would change by itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "server/Protocol.h"

namespace {

using palvero::TCloneable;
using palvero::TXmlHandler;

[[noreturn]] void Fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, first.c_str(), second.c_str());
  std::abort();
}

void CheckRoundTrip(const TCloneable& loaded) {
  const std::optional<std::string> text = TXmlHandler::SaveObjectToText(loaded);
  if (!text) return;
  std::unique_ptr<TCloneable> reread = loaded.Create();
  if (!TXmlHandler::LoadObjectFromText(*reread, *text)) Fail("a saved document does not load", *text, "");
  const std::optional<std::string> again = TXmlHandler::SaveObjectToText(*reread);
  if (!again || *again != *text) Fail("saving what was read changes the document", *text, again.value_or(""));
}

template <class T>
void LoadAsFile(std::string_view document) {
  T object;
  if (TXmlHandler::LoadObjectFromText(object, document)) CheckRoundTrip(object);
}

template <class T>
void LoadAsPayload(std::string_view document, const char* element) {
  T object;
  if (palvero::LoadPayloadObject(object, document, element)) CheckRoundTrip(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  LoadAsFile<palvero::TJob>(document);
  LoadAsFile<palvero::TJobLocation>(document);
  LoadAsFile<palvero::TServerOptions>(document);
  LoadAsPayload<palvero::TJob>(document, "Job");
  LoadAsPayload<palvero::TJobLocation>(document, "Location");
  LoadAsPayload<palvero::TServerOptions>(document, "Options");
  return 0;
}
