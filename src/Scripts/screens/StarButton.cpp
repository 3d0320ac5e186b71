/*
 * Forwards touches and tints the image, skipping whichever is not set.
 */
#include "Scripts/screens/StarButton.h"

void StarButton::OnTouch() {
  if (onTouch) onTouch(number);
}

void StarButton::SetStatus(bool isOn) {
  if (image) image->color = isOn ? onColor : offColor;
}
