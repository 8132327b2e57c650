// kordane-remux: inspects, trims and joins MP4 files without re-encoding. Arguments arrive as
// UTF-8 words on Linux, so they go to the command runner as they are.
#include <csignal>
#include <string>
#include <vector>

#include "remux/command_line.h"

int main(int argc, char** argv) {
    // A reader that closes its end of the pipe early must not kill the program before it can
    // report: the failed write of the result line then gives exit code 1.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return runCommand(words);
}
