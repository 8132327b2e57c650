// kordane-remux: inspects, trims and joins MP4 files without re-encoding. Arguments arrive as
// UTF-8 words on Linux, so they go to the command runner as they are.
#include <string>
#include <vector>

#include "remux/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return runCommand(words);
}
