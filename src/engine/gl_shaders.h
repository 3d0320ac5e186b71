// The renderer's GLSL (OpenGL ES 3.0 / WebGL 2) and its compiling: one program per kind of
// draw (lit meshes per pixel or per vertex, shadows, camera-facing sprites, and one per kind
// of UI quad). Internal to the renderer (gl_renderer.h is its public face).
#pragma once

#include <GLES3/gl3.h>

#include <string>

namespace engine::gl {

extern const char* const kMeshAttributes;
extern const char* const kLighting;
extern const std::string kMeshVs;
extern const std::string kMeshFs;
extern const std::string kFlatMeshVs;
extern const char* const kFlatMeshFs;
extern const char* const kShadowVs;
extern const char* const kShadowFs;
extern const char* const kSpriteVs;
extern const char* const kSpriteFs;
extern const char* const kUiVs;
extern const char* const kUiShapeFs;
extern const char* const kUiSpriteFs;
extern const char* const kUiTextFs;

// Null (0) with the reason in *error when a shader does not compile or the program does not link.
GLuint Compile(GLenum type, const char* src, std::string* error);
GLuint Link(const char* vs, const char* fs, std::string* error);

}  // namespace engine::gl
