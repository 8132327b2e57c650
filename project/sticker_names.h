// The project reader turns a sticker's stored picture name into its row of the sticker-picture
// table. That table belongs to the picture loader of the shell, which installs its lookup here at
// start-up; until then every name resolves to -1 (drawn as the plain shape).
#pragma once

#include <cstdint>
#include <string_view>

using StickerPictureLookup = int32_t (*)(std::u16string_view name);

void setStickerPictureLookup(StickerPictureLookup lookup);
// Row of the named sticker picture, -1 when there is none (or no table was installed).
int32_t stickerPictureIndex(std::u16string_view name);
