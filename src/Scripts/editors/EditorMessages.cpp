#include "Scripts/editors/EditorMessages.h"

#include <algorithm>
#include <cmath>

#include "engine/text.h"

void EditorMessages::OnEnable() {
  if (sink_ != 0) return;
  sink_ = engine::Log::AddSink([this](const engine::LogLine& line) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back({line.text, line.level, 0.0});
  });
}

void EditorMessages::OnDisable() {
  // Once RemoveSink returns no sink call is running: the log holds its lock around them.
  if (sink_ != 0) engine::Log::RemoveSink(sink_);
  sink_ = 0;
}

void EditorMessages::Show(const std::string& text, engine::LogLevel level, bool keep) {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  pending_.push_back({text, level, 0.0, keep});
}

void EditorMessages::Update() {
  std::vector<Message> arrived;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    arrived.swap(pending_);
  }
  const double now = engine::Time::time;
  for (Message& m : arrived) {
    m.shownAt = now;
    // The same line again (a key held, a button pressed twice) restarts its time rather
    // than filling the strip with copies.
    if (!messages_.empty() && messages_.front().text == m.text && messages_.front().level == m.level) {
      messages_.front().shownAt = now;
      messages_.front().keep = messages_.front().keep || m.keep;
      continue;
    }
    // A kept line shown again (the same file saved twice) moves up instead of standing twice.
    if (m.keep)
      messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                     [&](const Message& old) { return old.keep && old.text == m.text; }),
                      messages_.end());
    messages_.push_front(std::move(m));
  }
  while (messages_.size() > MaxMessages) {
    // The oldest line that is not kept makes room; only kept lines left, the oldest of them.
    auto out = std::find_if(messages_.rbegin(), messages_.rend(), [](const Message& m) { return !m.keep; });
    if (out == messages_.rend()) messages_.pop_back();
    else messages_.erase(std::next(out).base());
  }
  messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                 [&](const Message& m) { return now - m.shownAt >= showSeconds; }),
                  messages_.end());
  Draw();
}

void EditorMessages::Draw() {
  const double now = engine::Time::time;
  for (size_t i = 0; i < rows.size(); ++i) {
    engine::Text* row = rows[i];
    if (!row) continue;
    if (i >= messages_.size()) {
      if (!row->text.empty()) row->text.clear();
      continue;
    }
    const Message& m = messages_[i];
    FitRow(row, m.text);
    engine::Color c = m.level == engine::LogLevel::Error ? errorColor : infoColor;
    const double left = showSeconds - (now - m.shownAt);
    if (fadeSeconds > 0.0f && left < fadeSeconds) c.a *= static_cast<float>(std::max(0.0, left / fadeSeconds));
    row->color = c;
  }
}

// A line of the strip stays one line: shrunk to fit the row, and past the smallest size cut
// in the middle, where a path keeps its start and its file name.
void EditorMessages::FitRow(engine::Text* row, const std::string& text) {
  engine::TextSystem& ts = engine::TextSystem::Get();
  auto* rect = row->GetComponent<engine::RectTransform>();
  engine::Canvas* canvas = engine::CanvasOf(row);
  if (!ts.ready() || !rect || !canvas) {
    row->text = text;
    row->fontSize = fontSize;
    return;
  }
  const float scale = canvas->scaleFactor();
  const float width = rect->canvasRect().width * scale * 0.98f;  // a little slack for rounding
  auto widthAt = [&](const std::string& t, int size) { return ts.MeasureLine(t, static_cast<float>(size) * scale, row->bold); };
  int size = fontSize;
  std::string shown = text;
  if (const float w = widthAt(text, size); w > width) {
    size = std::max(minFontSize, static_cast<int>(std::floor(static_cast<float>(fontSize) * width / w)));
    if (widthAt(text, size) > width)
      shown = ElideMiddle(text, [&](const std::string& t) { return widthAt(t, size) <= width; });
  }
  if (row->text != shown) row->text = shown;
  row->fontSize = size;
}

std::string EditorMessages::ElideMiddle(const std::string& text,
                                        const std::function<bool(const std::string&)>& fits) {
  if (fits(text)) return text;
  static const std::string kEllipsis = "\xE2\x80\xA6";  // …
  // Character starts, so a cut never splits a UTF-8 sequence.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  const size_t n = starts.size();
  auto cut = [&](size_t keep) {  // keep characters, the larger half at the end
    const size_t tail = (keep + 1) / 2, head = keep - tail;
    return text.substr(0, head < n ? starts[head] : text.size()) + kEllipsis +
           text.substr(tail > 0 ? starts[n - tail] : text.size());
  };
  // The longest cut that fits; fewer kept characters never make a line wider.
  size_t lo = 0, hi = n > 0 ? n - 1 : 0;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (fits(cut(mid)))
      lo = mid;
    else
      hi = mid - 1;
  }
  return cut(lo);
}
