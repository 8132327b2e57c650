// Deleting a project file into the desktop's trash (freedesktop trash), for the automation runner.
#pragma once

#include <filesystem>

// 0 done, 1 aborted, 2 failed.
int recycleFile(const std::filesystem::path& path);
