// The front end of kordane-remux: one command per run, options in pairs, one JSON line printed,
// exit code 0 (done), 1 (the command failed, or its line could not be written) or 2 (the command
// line was not usable).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

using CommandOptions = std::map<std::string, std::string>;

// Words 2, 3, ... taken in pairs; see the definition for the exact pairing rules.
CommandOptions readCommandOptions(const std::vector<std::string>& words);
// The --segments value: "10-20,30-" gives (10, 20) and (30, -1); empty pieces are skipped.
std::vector<CutSegment> parseSegmentList(const std::string& value, const std::string& path);
std::vector<std::string> splitInputList(const std::string& text);
// Runs the command named by words[1] and prints its one line; returns the exit code.
int runCommand(const std::vector<std::string>& words);
