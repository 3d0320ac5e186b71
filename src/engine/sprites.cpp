/*
 * Draws a fixed set of named pictures from signed distance functions, negative inside a shape and
 * positive outside. Small primitives such as Box, Capsule and Polygon are joined by Union and Cut
 * into one function per icon, which Paint samples once per pixel to get coverage and shade;
 * Background computes its pixels itself. Entries ties each name to its drawing function and is the
 * one list that the lookup, the worker and SpriteNames read. PrepareSprites may fill a cache on a
 * worker thread, and MakeSprite takes from that cache or draws on the spot, so calling
 * PrepareSprites first is optional.
 */
#include "engine/sprites.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>

namespace engine {
namespace {

using glm::vec2;

// Signed distances in picture units (the picture spans -1..1, y up); negative inside.
float Circle(vec2 p, vec2 c, float r) { return glm::length(p - c) - r; }
// `half` is the full half size with the rounding included: the corners are cut inward, so the box
// never grows. With half.x 0.3 and round 0.1, a point at x = 0.3 on the middle line gives q.x =
// 0.1 and a distance of 0.1 - 0.1 = 0. Keep `round` no larger than the smaller half.
float Box(vec2 p, vec2 c, vec2 half, float round = 0.0f) {
  const vec2 q = glm::abs(p - c) - half + vec2(round);
  return glm::length(glm::max(q, vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - round;
}
float Capsule(vec2 p, vec2 a, vec2 b, float r) {
  const vec2 pa = p - a, ba = b - a;
  // Clamping to 0..1 keeps the nearest point on the segment, which gives the round ends. `a` and
  // `b` must differ, or this divides zero by zero.
  const float h = glm::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
  return glm::length(pa - ba * h) - r;
}
// Corners may run either way round, but two neighbouring corners must not coincide, since each
// edge is divided by its squared length. Distances stay squared until the single root at the end.
float Polygon(vec2 p, std::initializer_list<vec2> pts) {
  const vec2* v = pts.begin();
  const size_t n = pts.size();
  float d = glm::dot(p - v[0], p - v[0]);
  float s = 1.0f;
  for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
    const vec2 e = v[j] - v[i], w = p - v[i];
    const vec2 b = w - e * glm::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
    d = std::min(d, glm::dot(b, b));
    // An edge counts as crossed only when one end is at or below p.y and the other is above it, so
    // a corner shared by two edges is not counted twice. An odd number of crossings leaves `s`
    // negative, meaning inside.
    const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}
// Ring segment: distance to an arc of radius r from angle a0 to a1 (radians), thickness t.
float Arc(vec2 p, vec2 c, float r, float a0, float a1, float t) {
  const vec2 q = p - c;
  // atan2 gives -pi..pi and the loop below only raises the angle, so a0 should not be below -pi.
  // For an arc from 0.5 to 6.08, an angle of -1 becomes 5.28 and lies on it.
  float a = std::atan2(q.y, q.x);
  while (a < a0) a += glm::two_pi<float>();
  if (a <= a1) return std::fabs(glm::length(q) - r) - t;
  const vec2 e0 = c + r * vec2(std::cos(a0), std::sin(a0));
  const vec2 e1 = c + r * vec2(std::cos(a1), std::sin(a1));
  // Beyond the sweep the nearer end point decides, which gives the arc round caps of radius t.
  return std::min(glm::length(p - e0), glm::length(p - e1)) - t;
}
float Union(std::initializer_list<float> ds) { return *std::min_element(ds.begin(), ds.end()); }
// Removes shape b from shape a: a point is inside only if it is inside a and outside b.
float Cut(float a, float b) { return std::max(a, -b); }

using Shape = std::function<float(vec2)>;

// Paints a white shape with antialiased edges; `outline` > 0 adds a dark rim of that width.
SpriteImage Paint(int size, const Shape& shape, float outline = 0.0f) {
  SpriteImage img;
  img.width = img.height = size;
  img.rgba.resize(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
  // Picture units per pixel: 2 / 128 = 0.0156 for the usual icon. Dividing a distance by it gives
  // pixels, so edges are equally soft at any size.
  const float px = 2.0f / static_cast<float>(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Samples the pixel's centre; y is flipped because row 0 is the top row while picture y
      // points up.
      const vec2 p{(static_cast<float>(x) + 0.5f) * px - 1.0f, 1.0f - (static_cast<float>(y) + 0.5f) * px};
      const float d = shape(p);
      // A ramp one pixel wide centred on the edge: alpha is 0.5 at d = 0, full half a pixel inside
      // and zero half a pixel outside.
      const float cover = glm::clamp(0.5f - d / px, 0.0f, 1.0f);
      float shade = 1.0f;
      // The rim lies inside the shape, so the silhouette keeps its size. Less than `outline` deep
      // the shade is 0.22 (byte 56); deeper it rises to white across one pixel.
      if (outline > 0.0f) shade = 0.22f + 0.78f * glm::clamp(0.5f - (d + outline) / px, 0.0f, 1.0f);
      uint8_t* o = &img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
      const auto v = static_cast<uint8_t>(std::lround(shade * 255.0f));
      o[0] = o[1] = o[2] = v;
      o[3] = static_cast<uint8_t>(std::lround(cover * 255.0f));
    }
  return img;
}

// A faint lattice of flat-topped hexagons (as the board's cells) on light grey that tiles
// seamlessly (four double columns by six rows per picture); the renderer repeats it across the
// sprite and lays a soft gradient over it.
SpriteImage Background() {
  SpriteImage img;
  img.width = 296;
  img.height = 256;
  img.rgba.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
  const float periods = 4.0f, rows = 6.0f;
  // The picture spans 12 by 10.39 lattice units, whole periods both ways, so opposite borders
  // match. 12 / 296 and 10.39 / 256 are both about 0.0406, which keeps the hexagons regular;
  // change the size and the periods together.
  const float sx = periods * 3.0f / static_cast<float>(img.width);  // lattice units per pixel
  const float sy = rows * std::sqrt(3.0f) / static_cast<float>(img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Unit hexagons with corners on the x axis: centres at (1.5 c, sqrt3 * (r + c/2)).
      const vec2 p{(static_cast<float>(x) + 0.5f) * sx, (static_cast<float>(y) + 0.5f) * sy};
      float edge = 1e9f;
      const int col = static_cast<int>(std::floor(p.x / 1.5f));
      // The ranges reach past the picture's borders, so border pixels also see the cells centred
      // just outside and the tiling has no seam.
      for (int c = col - 1; c <= col + 2; ++c)
        for (int r = -1; r <= 7; ++r) {
          const vec2 centre{1.5f * static_cast<float>(c), std::sqrt(3.0f) * (static_cast<float>(r) + ((c & 1) ? 0.5f : 0.0f))};
          const vec2 q = glm::abs(p - centre);
          // The larger of the distances towards the flat side and the slanted side; the minimum
          // over the centres picks the pixel's own cell.
          edge = std::min(edge, std::max(q.y, q.y * 0.5f + q.x * 0.8660254f));  // 0.866 at the edge
        }
      const float line = glm::clamp(1.0f - std::fabs(edge - 0.8660254f + 0.03f) / (1.4f * sx), 0.0f, 1.0f);
      const float inner = glm::clamp((0.8660254f - edge) / 0.3f, 0.0f, 1.0f);
      // A cell's middle gets 0.95 + 0.03 = 0.98 (byte 250). On the border `inner` is 0 and `line`
      // about 0.47, giving 0.929 (byte 237).
      const float v = 0.95f + 0.03f * inner - 0.045f * line;
      const auto b = static_cast<uint8_t>(std::lround(glm::clamp(v, 0.0f, 1.0f) * 255.0f));
      uint8_t* o = &img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4];
      o[0] = o[1] = o[2] = b;
      o[3] = 255;
    }
  return img;
}

float Star(vec2 p) {
  std::vector<vec2> v;
  for (int i = 0; i < 10; ++i) {
    // Ten corners 36 degrees apart, the first straight up, alternate between the outer and inner
    // radius.
    const float a = glm::half_pi<float>() + static_cast<float>(i) * glm::pi<float>() / 5.0f;
    const float r = (i % 2 == 0) ? 0.92f : 0.4f;
    v.push_back(r * vec2(std::cos(a), std::sin(a)));
  }
  return Polygon(p, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
}

float Gear(vec2 p) {
  const float a = std::atan2(p.y, p.x);
  const float r = glm::length(p);
  // cos(8a) gives eight teeth, and smoothstep flattens their tops and gaps, so the rim runs
  // between radius 0.68 and 0.88. On the flanks the result is not an exact distance, though its
  // sign is right.
  const float teeth = glm::smoothstep(-0.25f, 0.25f, std::cos(a * 8.0f));
  const float outer = r - (0.68f + 0.2f * teeth);
  return Cut(outer, Circle(p, {0, 0}, 0.3f));
}

float Sound(vec2 p) {
  const float body = Union({Box(p, {-0.55f, 0}, {0.18f, 0.22f}, 0.04f),
                            Polygon(p, {{-0.45f, -0.22f}, {-0.1f, -0.55f}, {-0.1f, 0.55f}, {-0.45f, 0.22f}})});
  return Union({body, Arc(p, {-0.1f, 0}, 0.35f, -0.8f, 0.8f, 0.07f), Arc(p, {-0.1f, 0}, 0.65f, -0.8f, 0.8f, 0.07f)});
}

float Music(vec2 p) {
  return Union({Circle(p, {-0.42f, -0.5f}, 0.22f), Circle(p, {0.48f, -0.38f}, 0.22f),
                Box(p, {-0.24f, 0.08f}, {0.06f, 0.58f}), Box(p, {0.66f, 0.2f}, {0.06f, 0.58f}),
                Polygon(p, {{-0.3f, 0.5f}, {0.72f, 0.78f}, {0.72f, 0.56f}, {-0.3f, 0.28f}})});
}

float Vibration(vec2 p) {
  const float phone = Cut(Box(p, {0, 0}, {0.3f, 0.55f}, 0.1f), Box(p, {0, 0.02f}, {0.2f, 0.4f}, 0.02f));
  // `dir` is the side the two bends point to: x0 = 0.55 with dir 1 bends out to 0.67, and the left
  // one mirrors it.
  auto zig = [&](float x0, float dir) {
    return Union({Capsule(p, {x0, 0.45f}, {x0 + 0.12f * dir, 0.22f}, 0.05f),
                  Capsule(p, {x0 + 0.12f * dir, 0.22f}, {x0, 0.0f}, 0.05f),
                  Capsule(p, {x0, 0.0f}, {x0 + 0.12f * dir, -0.22f}, 0.05f),
                  Capsule(p, {x0 + 0.12f * dir, -0.22f}, {x0, -0.45f}, 0.05f)});
  };
  return Union({phone, zig(-0.55f, -1.0f), zig(0.55f, 1.0f)});
}

float Close(vec2 p) {
  return Union({Capsule(p, {-0.55f, -0.55f}, {0.55f, 0.55f}, 0.13f), Capsule(p, {-0.55f, 0.55f}, {0.55f, -0.55f}, 0.13f)});
}

float Replay(vec2 p) {
  // The arc stops 0.2 short of a full turn and starts at 0.5, leaving a gap of 0.7 radians at the
  // right for the arrow head.
  const float ring = Arc(p, {0, 0}, 0.55f, 0.5f, glm::two_pi<float>() - 0.2f, 0.11f);
  // Arrow head at the arc's start, pointing along the turn.
  const vec2 tip = 0.55f * vec2(std::cos(0.5f), std::sin(0.5f));
  // The corners are fixed offsets from `tip`, so a new start angle needs the 0.5 changed in all
  // three places and these offsets redrawn.
  const float head = Polygon(p, {tip + vec2(0.3f, -0.05f), tip + vec2(-0.2f, 0.3f), tip + vec2(-0.05f, -0.3f)});
  return Union({ring, head});
}

float Check(vec2 p) {
  return Union({Capsule(p, {-0.6f, 0.0f}, {-0.18f, -0.45f}, 0.13f), Capsule(p, {-0.18f, -0.45f}, {0.62f, 0.5f}, 0.13f)});
}

float Arrow(vec2 p) {
  // The shaft reaches y = 0.25 and the head starts at 0.15; the overlap keeps a seam from showing.
  return Union({Box(p, {0, -0.25f}, {0.16f, 0.5f}, 0.05f), Polygon(p, {{-0.6f, 0.15f}, {0.0f, 0.85f}, {0.6f, 0.15f}})});
}

// A light bulb: a round glass over a narrow neck and a ribbed base, with three short rays.
float Bulb(vec2 p) {
  const float glass = Union({Circle(p, {0.0f, 0.22f}, 0.44f),
                             Polygon(p, {{-0.3f, -0.05f}, {0.3f, -0.05f}, {0.2f, -0.32f}, {-0.2f, -0.32f}})});
  // The bars leave gaps of 0.045 and 0.03, about three and two pixels at size 128, which make the
  // ribs visible.
  const float base = Union({Box(p, {0.0f, -0.42f}, {0.2f, 0.055f}, 0.04f), Box(p, {0.0f, -0.57f}, {0.17f, 0.05f}, 0.04f),
                            Box(p, {0.0f, -0.7f}, {0.1f, 0.05f}, 0.04f)});
  const float rays = Union({Capsule(p, {0.0f, 0.8f}, {0.0f, 0.92f}, 0.055f),
                            Capsule(p, {-0.56f, 0.56f}, {-0.66f, 0.66f}, 0.055f),
                            Capsule(p, {0.56f, 0.56f}, {0.66f, 0.66f}, 0.055f)});
  return Union({glass, base, rays});
}

// A hand pointing up with its index finger, its fingertip at the top centre.
float UprightHand(vec2 p) {
  const float finger = Capsule(p, {-0.02f, 0.22f}, {-0.02f, 0.8f}, 0.15f);
  const float palm = Box(p, {0.1f, -0.32f}, {0.42f, 0.42f}, 0.2f);
  const float knuckles = Union({Circle(p, {0.24f, 0.08f}, 0.15f), Circle(p, {0.46f, 0.0f}, 0.14f),
                                Circle(p, {0.55f, -0.18f}, 0.13f)});
  const float thumb = Capsule(p, {-0.3f, -0.25f}, {-0.58f, 0.05f}, 0.14f);
  const float cuff = Box(p, {0.12f, -0.8f}, {0.36f, 0.12f}, 0.04f);
  return Union({finger, palm, knuckles, thumb, cuff});
}

// The same hand leaning 25 degrees to the left, as a right hand reaches up to a point: the palm
// sits below and to the right of the fingertip, off the thing pointed at. The fingertip is the
// picture's highest point, at (0.29, 0.93) of its width and height from the bottom left.
float Hand(vec2 p) {
  // Turning the sample point clockwise turns the drawn hand the other way. The upright fingertip
  // (-0.02, 0.95) lands at (-0.42, 0.85), which is the 0.29 and 0.93 given above; changing the
  // angle or the finger moves that point.
  const float a = glm::radians(-25.0f);
  return UprightHand({p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)});
}

struct Entry {
  // A view, not a copy: the names must be string literals or otherwise outlive the table.
  std::string_view name;
  std::function<SpriteImage()> make;
};

// Built on first use and never freed, so it can still be read during exit. Names must be unique: a
// direct draw takes the first match, while the prepared map keeps the last.
const std::vector<Entry>& Entries() {
  static const auto* entries = new std::vector<Entry>{
      {"background", Background},
      {"white", [] { return Paint(4, [](vec2) { return -1.0f; }); }},
      {"circle", [] { return Paint(128, [](vec2 p) { return Circle(p, {0, 0}, 0.96f); }); }},
      {"star", [] { return Paint(128, Star); }},
      {"gear", [] { return Paint(128, Gear); }},
      {"sound", [] { return Paint(128, Sound); }},
      {"music", [] { return Paint(128, Music); }},
      {"vibration", [] { return Paint(128, Vibration); }},
      {"close", [] { return Paint(128, Close); }},
      {"replay", [] { return Paint(128, Replay); }},
      {"check", [] { return Paint(128, Check); }},
      {"arrow", [] { return Paint(128, Arrow); }},
      {"hand", [] { return Paint(192, Hand, 0.07f); }},
      {"bulb", [] { return Paint(128, Bulb); }},
  };
  return *entries;
}

}  // namespace

namespace {
// The mutex guards both members. `pending` is valid from the worker's start until its result is
// collected, after which `ready` holds the pictures.
struct Prepared {
  std::mutex mutex;
  std::future<std::map<std::string, SpriteImage, std::less<>>> pending;
  std::map<std::string, SpriteImage, std::less<>> ready;
};
// Never destroyed, so no future's destructor waits for the worker at exit.
Prepared& P() {
  static auto* p = new Prepared();
  return *p;
}
}  // namespace

void PrepareSprites() {
  std::lock_guard<std::mutex> lock(P().mutex);
  // A second call does nothing, whether the worker is still busy or its pictures have been
  // collected.
  if (P().pending.valid() || !P().ready.empty()) return;
  // The async policy is stated because the default may put the work off until get(). The worker
  // must not touch P(): MakeSprite waits for it while holding the mutex, and taking that lock here
  // would deadlock.
  P().pending = std::async(std::launch::async, [] {
    std::map<std::string, SpriteImage, std::less<>> all;
    for (const Entry& e : Entries()) all[std::string(e.name)] = e.make();
    return all;
  });
}

bool MakeSprite(std::string_view name, SpriteImage& out) {
  {
    std::lock_guard<std::mutex> lock(P().mutex);
    // The first caller waits here and others queue on the mutex. get() leaves the future invalid,
    // so this runs once; an exception from the worker comes out here, and later calls then draw
    // directly.
    if (P().pending.valid()) P().ready = P().pending.get();
    auto it = P().ready.find(name);
    if (it != P().ready.end()) {
      // A copy, so the prepared picture stays available for the next call.
      out = it->second;
      return true;
    }
  }
  // Reached when nothing was prepared or the name is unknown. It draws on the caller's thread,
  // outside the lock, and the result is not kept for later calls.
  for (const Entry& e : Entries())
    if (e.name == name) {
      out = e.make();
      return true;
    }
  out = SpriteImage{};
  return false;
}

// Follows the table's order; the views stay valid because they point at the same names as the
// table's entries.
const std::vector<std::string_view>& SpriteNames() {
  static const auto* names = [] {
    auto* v = new std::vector<std::string_view>();
    for (const Entry& e : Entries()) v->push_back(e.name);
    return v;
  }();
  return *names;
}

}  // namespace engine
