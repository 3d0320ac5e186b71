/*
 * Fades a message in, toggles it on a repeating timer and fades it out. Show cuts off the previous
 * run, then hands over to OnBlink through the sequence's callback. OnBlink counts the toggles,
 * stops the repeat and builds the fade-out. Both stages keep their handles in sequence and
 * blinkAction, so StopAllTweener can end either.
 */
#include "Scripts/screens/BlinkMessage.h"

void BlinkMessage::Awake() {
  // The message starts invisible.
  if (canvasGroup) canvasGroup->alpha = 0.0f;
}

void BlinkMessage::OnDestroy() { StopAllTweener(); }

engine::Tween BlinkMessage::FadeTo(float alpha, engine::Ease ease) {
  engine::CanvasGroup* group = canvasGroup;
  return engine::tween::Float(
             group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, alpha, FadeDuration)
      .SetEase(ease);
}

void BlinkMessage::Show(const std::string& message) {
  StopAllTweener();
  if (text) {
    text->set_enabled(true);
    text->text = message;
  }
  if (backing) backing->SetActive(true);
  if (canvasGroup) canvasGroup->alpha = 0.0f;
  blinkCount = 0;

  sequence = engine::tween::NewSequence(this);
  if (canvasGroup) sequence.Append(FadeTo(1.0f, engine::Ease::OutQuad));
  sequence.AppendInterval(BlinkInterval).AppendCallback([this] {
    blinkAction = CoroutineUtils::Repeat(this, BlinkInterval, [this] { OnBlink(); });
  });
}

void BlinkMessage::OnBlink() {
  if (text) {
    text->set_enabled(!text->enabled());
    if (backing) backing->SetActive(text->enabled());
  } else if (backing) {
    backing->SetActive(!backing->activeSelf());
  }
  ++blinkCount;
  // BlinkTimes has to stay even: after ten toggles the text is enabled again, as Show left it, and
  // can be seen fading out.
  if (blinkCount < BlinkTimes) return;
  if (blinkAction) blinkAction->Stop();
  sequence = engine::tween::NewSequence(this);
  sequence.AppendInterval(BlinkInterval);
  if (canvasGroup) sequence.Append(FadeTo(0.0f, engine::Ease::InQuad));
}

void BlinkMessage::StopAllTweener() {
  if (blinkAction) {
    blinkAction->Stop();
    blinkAction.reset();
  }
  if (sequence) sequence.Kill();
}
