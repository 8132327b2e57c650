/*
 * Answers how a clip or text item looks at one moment. For a clip the keyframes are evaluated
 * first and the presets then work on that result, so an entrance scales the keyed size, not the
 * stored one.
 */
#include "project/clip_state.h"

#include <algorithm>

#include "project/keyframes.h"

bool clipHasMotion(const Clip& clip) {
  return !clip.keyframes.empty() || clip.animIn >= 1 || clip.animOut >= 1 || clip.animCombo >= 1;
}

Clip clipStateAt(const Clip& clip, int64_t t, int64_t L) {
  Clip state = clip.keyframes.empty() ? clip : evaluateKeyframes(clip, t);
  if (clip.animIn > 0 || clip.animOut > 0 || clip.animCombo > 0) return animationTransformAt(state, t, L);
  return state;
}

ItemAnimation itemAnimationAt(const TextItem& text, int64_t t, int64_t L) {
  ItemAnimation result;
  if (L <= 0) return result;
  t = std::clamp<int64_t>(t, 0, L);
  // Unlike a clip's, these windows are not cut to the item's length: a 500 ms entrance on a 300 ms
  // item gets as far as progress 0.6.
  const int64_t inLength = static_cast<int64_t>(text.animInMs) * 10'000;
  const int64_t outLength = static_cast<int64_t>(text.animOutMs) * 10'000;
  if (text.animIn > 0 && text.animInMs > 0 && t < inLength)
    applyAnimationToTransform(text.animIn, static_cast<double>(t) / static_cast<double>(inLength), result);
  if (text.animOut > 0 && text.animOutMs > 0 && t > L - outLength)
    applyAnimationToTransform(text.animOut, static_cast<double>(L - t) / static_cast<double>(outLength), result);
  result.opacity = std::clamp(result.opacity, 0.0, 1.0);
  if (result.scale < 0.01) result.scale = 0.01;
  return result;
}
