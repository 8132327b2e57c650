// Script steps for caption texts, stickers and the layer order: a new main text, text presets,
// stickers, selection by layer order, layer commands, sticker properties and pictures, the sticker
// panel's buttons, and main-clip swaps. OVSTART of the overlay steps runs between the sticker
// picture click and the sticker-panel buttons.
#pragma once

struct EditorState;

void runTextAndStickerSteps(EditorState& st);
