// A private HOME and XDG folders for one test, restored afterwards.
#pragma once

#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Points four environment variables at fresh folders under one temporary root, and on destruction
// puts the old values back and deletes the root. The environment belongs to the whole process, so
// objects that overlap must end in reverse order of their making.
struct TempHome {
    std::filesystem::path root;
    std::filesystem::path home, config, configDirs, data;
    std::string saved[4];
    // Tells an unset variable from one set to empty: both leave `saved` empty, but only the unset
    // one is removed again.
    bool had[4] = {};
    static constexpr const char* kNames[4] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME"};

    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kd-home-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        home = root / "home";
        config = root / "config";
        configDirs = root / "etc-xdg";
        data = root / "data";
        // Same order as `kNames`, since one index pairs name, folder and saved value.
        const std::filesystem::path values[4] = {home, config, configDirs, data};
        for (int i = 0; i < 4; ++i) {
            std::filesystem::create_directories(values[i]);
            if (const char* v = std::getenv(kNames[i])) {
                had[i] = true;
                // Copied before setenv below, which may invalidate the pointer from getenv.
                saved[i] = v;
            }
            ::setenv(kNames[i], values[i].c_str(), 1);
        }
    }
    ~TempHome() {
        for (int i = 0; i < 4; ++i) {
            if (had[i]) ::setenv(kNames[i], saved[i].c_str(), 1);
            else ::unsetenv(kNames[i]);
        }
        platform::deleteFolderTree(root);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
};
