// The client option font, which the main window and the editors show their
// texts in.
#pragma once

#include <QFont>

namespace palvero {

class TClientOption;

// The stored family when the desktop has it (else the desktop's own), at
// the stored size when one is stored.
QFont ClientFont(const TClientOption& options);

}  // namespace palvero
