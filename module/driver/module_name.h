// The file the module was loaded from decides its release.
#pragma once

#include <string>

namespace xemy {

// The module's own file name without folder and extension ("XemyDBU1902"); empty when the
// loader cannot tell.
std::string OwnModuleName();

}  // namespace xemy
