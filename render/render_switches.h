#pragma once
// The developer switches of the renderer. Each restores an older behaviour and is honoured only in
// automation mode.

// KD_CUT_OLDDECOUNDER off: media overlays are drawn before every text and sticker. Read once.
bool textItemsBetweenLayers();
// KD_CUT_OLDZORDER present: the older track-by-track order. Tested at every call.
bool oldZOrderSwitch();
// KD_CUT_OLDTINT present: picture stickers are never tinted. Read once.
bool oldTintSwitch();
// KD_CUT_OLDELEMHIT present: picture stickers record no preview box. Read once.
bool oldElementHitSwitch();
