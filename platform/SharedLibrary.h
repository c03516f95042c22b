// Libraries loaded when a feature first needs them instead of when the
// program starts. A library named in the program's link line is mapped,
// relocated and initialized, with everything it needs in turn, before main
// runs; for one used by a rare feature (the mail report's libcurl loads some
// thirty more) that start-up is paid by every run, mail or not.
#pragma once

#include <string>

namespace palvero {

// Loads the library by its shared-object name ("libcurl.so.4"), found the
// way the program's own libraries are. It stays loaded until the process
// ends: libraries that set up global state cannot always be unloaded.
// Null, with `error` saying why, when it cannot be loaded.
void* LoadSharedLibrary(const std::string& soname, std::string& error);

// The address of the function or object `name` in a loaded library; null,
// with `error`, when the library has none.
void* SharedLibrarySymbol(void* library, const char* name, std::string& error);

// Sets `function` to the library's function `name`; false, with `error`,
// when the library has none.
template <class Function>
bool BindFunction(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(SharedLibrarySymbol(library, name, error));
  return function != nullptr;
}

}  // namespace palvero
