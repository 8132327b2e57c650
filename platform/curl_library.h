#pragma once
// The download library, opened at its first use (curl_entry_points.cpp).

#include <string>

// Opens it now; its name when it cannot be opened, empty when it could.
std::string missingDownloadLibrary();
