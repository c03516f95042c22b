#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace palvero {
namespace {

std::string LastError(const std::string& fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? text : fallback;
}

}  // namespace

void* LoadSharedLibrary(const std::string& soname, std::string& error) {
  // Every symbol resolved now, so that a missing one fails here and not in
  // the middle of a call; kept to itself, so that nothing else it brings
  // can stand in for the program's own symbols.
  void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = LastError("cannot load " + soname);
  return library;
}

void* SharedLibrarySymbol(void* library, const char* name, std::string& error) {
  ::dlerror();
  void* address = ::dlsym(library, name);
  if (address == nullptr) error = LastError(std::string("no symbol ") + name);
  return address;
}

}  // namespace palvero
