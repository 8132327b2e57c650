// The one JSON line that every run of kordane-remux prints: escaping, number formats and the exact
// key order, which programs that drive the console program rely on.
#pragma once

#include <string>
#include <vector>

#include "remux/mp4_records.h"

// Escaped text without the quotation marks. Invalid UTF-8 becomes U+FFFD so the line stays JSON.
std::string jsonEscape(const std::string& text);
std::string jsonStringArray(const std::vector<std::string>& list);
// "%.6f" in the C locale.
std::string jsonSeconds(double seconds);

// The inspect line as one text; printInspectReport writes the same line in pieces as it makes it.
std::string formatInspectReport(const InspectReport& report);
std::string formatEditResult(const char* operation, const EditResult& result,
                             const std::vector<std::string>& inputs, const std::string& outPath);
// Writes one whole line to standard output and flushes it; false when any of it failed.
bool writeResultLine(const std::string& line);
// Write the line to standard output; 0 when the report or result is ok and the line was written,
// else 1.
int printInspectReport(const InspectReport& report);
int printEditResult(const char* operation, const EditResult& result, const std::vector<std::string>& inputs,
                    const std::string& outPath);
