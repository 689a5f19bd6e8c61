#pragma once

// The library's namespace and version. Everything of the library lives in
// namespace OstrelCore; include the unit headers for what you use. The version
// comes from the build (OstrelCore/Version.h, made from CMakeLists.txt).

#include "OstrelCore/Version.h"
