// The updater's status log: kdpc-upd-last.txt in the user's private temporary folder, only ever
// appended to, one line per outcome: Unix seconds, TAB, application id, TAB, status word, and TAB
// and detail when there is one, then CR LF. Two editors running at once append to the same file.
//
// The words: "updated", "no-manifest", "bad-final-host", "bad-pubkey", the manifest refusals
// ("bad-format", "bad-manifest-sig", "bad-json", "no-app", "bad-entry"), "up-to-date",
// "loop-guard", "machine-refuse", "no-persist", "wait-idle", "reuse-cached", "no-dir",
// "no-thread", the download failures ("dl-open", "dl-length", "dl-create", "dl-stall", "dl-read",
// "dl-write", "dl-too-long", "dl-short", "dl-sha"), "cancelled", "lock-failed", "relock-sha",
// "bad-signature", "dryrun", "handed-off", "installer-ended-first", "run-failed"; and three of
// this build's own: "updater-off" (the build has no update key, so the updater never starts),
// "no-launcher" (the installer launcher that the build names is missing) and "launcher-unsafe" (a
// user other than root could change it or a folder above it); the last two stop the run before
// the hand-off. A manifest request that its whole-request time limit ended logs "no-manifest" with
// the translated message that says so as its detail.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kStatusLogName = "kdpc-upd-last.txt";

// Appends one line; every failure is ignored (the line is lost).
void logUpdateStatus(const std::string& word, const std::string& detail = {});

// The line logUpdateStatus writes, without touching any file.
std::string statusLogLine(std::int64_t unixSeconds, const std::string& appId, const std::string& word,
                          const std::string& detail);
