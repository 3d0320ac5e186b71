#include "engine/gl_shaders.h"

namespace engine::gl {

// Meshes are drawn instanced: one draw per mesh for every renderer that shows it, each
// instance bringing its model matrix and material.
const char* const kMeshAttributes = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aRegion;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec4 aColor;
layout(location = 8) in vec4 aSecond;
layout(location = 9) in vec2 aParams;  // lit, emission
uniform mat4 uViewProj;
)";

// The one light model, shared by the per-pixel and the per-vertex mesh shaders so the two
// cannot drift apart. n: unit normal, v: unit direction to the eye, params: lit, emission.
const char* const kLighting = R"(
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
vec3 LightFace(vec3 base, vec3 n, vec3 v, vec2 params) {
  vec3 col = base;
  if (params.x > 0.5) {
    vec3 l = -normalize(uLightDir);
    float diff = max(dot(n, l), 0.0);
    // Sky-ground ambient: faces turned up catch more of it than the sides.
    vec3 amb = uAmbient * mix(0.72, 1.12, 0.5 + 0.5 * n.y);
    vec3 h = normalize(l + v);
    float shine = pow(max(dot(n, h), 0.0), 40.0) * 0.16;
    col = col * (amb + uLightColor * diff * 0.72) + uLightColor * shine;
  }
  return col + base * params.y;
}
)";

const std::string kMeshVs = std::string(kMeshAttributes) + R"(
out vec3 vNormal;
out vec3 vWorld;
out vec4 vBase;
out vec2 vParams;
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 w = model * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = transpose(inverse(mat3(model))) * aNormal;
  vBase = aRegion > 0.5 ? aSecond : aColor;
  vParams = aParams;
  gl_Position = uViewProj * w;
}
)";

const std::string kMeshFs = std::string(R"(#version 300 es
precision highp float;
in vec3 vNormal;
in vec3 vWorld;
in vec4 vBase;
in vec2 vParams;
uniform vec3 uEye;
uniform vec3 uViewDir;
uniform float uOrtho;
out vec4 frag;
)") + kLighting + R"(
void main() {
  vec3 v = uOrtho > 0.5 ? -uViewDir : normalize(uEye - vWorld);
  frag = vec4(LightFace(vBase.rgb, normalize(vNormal), v, vParams), vBase.a);
}
)";

// Seen through an orthographic camera every pixel of a flat face has the same normal and view
// direction, so its light is the same all over the face: worked out once per vertex, as the
// fragment shader above would for each pixel. A software rasteriser then shades a face by
// copying a colour.
const std::string kFlatMeshVs = std::string(kMeshAttributes) + R"(
uniform vec3 uViewDir;
flat out vec4 vColor;
)" + kLighting + R"(
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 w = model * vec4(aPos, 1.0);
  vec4 base = aRegion > 0.5 ? aSecond : aColor;
  vec3 n = normalize(transpose(inverse(mat3(model))) * aNormal);
  vColor = vec4(LightFace(base.rgb, n, -uViewDir, aParams), base.a);
  gl_Position = uViewProj * w;
}
)";

const char* const kFlatMeshFs = R"(#version 300 es
precision highp float;
flat in vec4 vColor;
out vec4 frag;
void main() { frag = vColor; }
)";

// Shadows need only the flattened position.
const char* const kShadowVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0)); }
)";

const char* const kShadowFs = R"(#version 300 es
precision mediump float;
uniform vec4 uColor;
out vec4 frag;
void main() { frag = uColor; }
)";

const char* const kSpriteVs = R"(#version 300 es
layout(location = 0) in vec2 aCorner;
uniform mat4 uViewProj;
uniform vec3 uCenter;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec2 uSize;
uniform vec2 uTiling;
uniform vec4 uColor;
uniform float uGradient;  // 1: shade from the bottom of the view to its top
out vec2 vUv;
out vec4 vTint;
void main() {
  vec3 p = uCenter + uRight * (aCorner.x * uSize.x) + uUp * (aCorner.y * uSize.y);
  vUv = vec2(aCorner.x + 0.5, 0.5 - aCorner.y) * uTiling;
  gl_Position = uViewProj * vec4(p, 1.0);
  // Lighter towards the top of the view, a little darker at the bottom. The shade is linear in
  // the view's height (0 at its bottom edge, 1 at its top; a camera-facing sprite keeps one
  // depth), so it is worked out at the corners and interpolated rather than per pixel.
  float t = 0.5 + 0.5 * gl_Position.y / gl_Position.w;
  vTint = uColor * vec4(vec3(uGradient > 0.5 ? mix(0.86, 1.05, t) : 1.0), 1.0);
}
)";

const char* const kSpriteFs = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vTint;
uniform sampler2D uTex;
out vec4 frag;
void main() { frag = texture(uTex, vUv) * vTint; }
)";

const char* const kUiVs = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec2 aLocal;
layout(location = 3) in vec2 aHalf;
layout(location = 4) in vec4 aColor;
layout(location = 5) in vec2 aParams;  // shapes: corner radius, outline width
uniform vec2 uScreen;
out vec2 vUv;
out vec2 vLocal;
out vec2 vHalf;
out vec4 vColor;
out vec2 vParams;
void main() {
  vUv = aUv;
  vLocal = aLocal;
  vHalf = aHalf;
  vColor = aColor;
  vParams = aParams;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One fragment shader per kind of UI quad, so a pixel pays only for its own kind (a software
// rasteriser would run every branch of a shared shader for each pixel of a full-screen backdrop).
const char* const kUiShapeFs = R"(#version 300 es
precision highp float;
in vec2 vLocal;
in vec2 vHalf;
in vec4 vColor;
in vec2 vParams;  // corner radius, outline width
out vec4 frag;
void main() {
  float r = min(vParams.x, min(vHalf.x, vHalf.y));
  vec2 q = abs(vLocal) - vHalf + vec2(r);
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
  float a = clamp(0.5 - d, 0.0, 1.0);
  if (vParams.y > 0.0) a *= clamp(0.5 + d + vParams.y, 0.0, 1.0);
  frag = vec4(vColor.rgb, vColor.a * a);
}
)";

const char* const kUiSpriteFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 frag;
void main() { frag = texture(uTex, vUv) * vColor; }
)";

const char* const kUiTextFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 frag;
void main() { frag = vec4(vColor.rgb, vColor.a * texture(uTex, vUv).r); }
)";

GLuint Compile(GLenum type, const char* src, std::string* error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string("shader does not compile: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const char* vs, const char* fs, std::string* error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    if (error) *error = std::string("shader does not link: ") + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace engine::gl
