/*
 * Guards the per-user settings store: the four read and write functions test translationRun first
 * on every call, so a self-test never reaches the store.
 */
#include "ui/settings.h"

#include "platform/files.h"
#include "platform/settings_store.h"
#include "platform/switches.h"

int readSettingDword(const char* name, int defaultValue) {
    if (translationRun.load()) return defaultValue;
    auto value = settings::readDword(kSettingsKey, name);
    // Values are written unsigned but read signed: 0xFFFFFFFF comes back as -1.
    return value ? static_cast<int>(*value) : defaultValue;
}

std::u16string readSettingString(const char* name) {
    if (translationRun.load()) return {};
    auto value = settings::readString(kSettingsKey, name);
    if (!value) return {};
    // The reader's buffer holds 520 bytes: the text and its terminator must fit.
    if ((value->size() + 1) * 2 > 520) return {};
    // The size test above ran on the uncut text, so 259 units pass (260 * 2 = 520) and 260 give
    // empty. Only then is the text cut at its first embedded null.
    std::u16string text = *value;
    std::size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);
    if (text.size() > 259) text.resize(259);
    return text;
}

void writeSettingDword(const char* name, std::uint32_t value) {
    if (translationRun.load()) return;
    settings::writeDword(kSettingsKey, name, value);
}

void writeSettingString(const char* name, const std::u16string& value) {
    if (translationRun.load()) return;
    settings::writeString(kSettingsKey, name, value);
}

void deleteFolderTree(const std::filesystem::path& folder) { platform::deleteFolderTree(folder); }
