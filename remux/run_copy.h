// The copy of the output's sample runs into the temporary file kordane-remux writes: large runs
// file to file inside the kernel where the file system allows, small ones gathered in a buffer
// from windows of their input read once, with the disk write started in windows behind the copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "remux/output_file.h"

class InterruptWatch;

struct RunCopyResult {
    bool failed = false;
    bool cancelled = false;  // the progress callback asked to stop, or an interrupt arrived
    std::string message;     // why it failed, when known
};

// Appends the runs to `outFd`, batch by batch, after the `alreadyWritten` bytes of boxes before them.
RunCopyResult copyRuns(int outFd, std::uint64_t alreadyWritten, std::uint64_t total, const CopyRunSource& runs,
                       const std::function<bool(std::uint64_t, std::uint64_t)>& progress, const InterruptWatch& watch);
