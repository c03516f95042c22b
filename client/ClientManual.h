// The text "palvero --help" prints; the installed manual page is made from it.
#pragma once

namespace palvero {

const char* ClientManualText();

}  // namespace palvero
