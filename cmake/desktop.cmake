# The desktop build: SDL2 for the window, input and sound, OpenGL ES 3, SQLite for the stores,
# libcurl for HTTP, SDL_ttf for text; the content read from the source tree.
# Included by the top-level CMakeLists for every build that is not emscripten.

if(HEXODUS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(HEXODUS_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(SDL2 REQUIRED)
find_package(SDL2_ttf REQUIRED)
find_package(SDL2_mixer REQUIRED)
find_package(glm REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(GLES REQUIRED IMPORTED_TARGET glesv2)
if(HEXODUS_TESTS)
  find_package(GTest REQUIRED)
endif()
if(HEXODUS_BENCH)
  find_package(benchmark REQUIRED)
endif()

set(HEXODUS_CONTENT_DIR "${CMAKE_SOURCE_DIR}/content")

# The PNG writer below the engine (its screenshots) and the level tool (its plots): std, zlib
# and the atomic write of src/files, so the tool needs no engine for its pictures.
file(GLOB picture_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/picture/*.cpp")
add_library(hexodus_picture STATIC ${picture_sources})
target_include_directories(hexodus_picture PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_compile_options(hexodus_picture PRIVATE ${HEXODUS_WARNINGS})
target_link_libraries(hexodus_picture PUBLIC ZLIB::ZLIB hexodus_files)

target_link_libraries(hexodus_json INTERFACE nlohmann_json::nlohmann_json)
target_link_libraries(hexodus_platform INTERFACE
  glm::glm fmt::fmt Threads::Threads
  SDL2::SDL2 SDL2_ttf::SDL2_ttf SDL2_mixer::SDL2_mixer PkgConfig::GLES
  SQLite::SQLite3 CURL::libcurl ZLIB::ZLIB hexodus_picture)

# Beside the game: the studio's service, the level tool, the tests, the benchmarks and the fuzz
# targets.
function(hexodus_platform_programs)
  # The studio's service (config, collector, dashboard): a program of its own beside the game.
  add_subdirectory("${CMAKE_SOURCE_DIR}/studio" "${CMAKE_BINARY_DIR}/studio")
  if(EXISTS "${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt")
    add_subdirectory("${CMAKE_SOURCE_DIR}/tools" "${CMAKE_BINARY_DIR}/tools")
  endif()
  if(HEXODUS_TESTS)
    add_subdirectory("${CMAKE_SOURCE_DIR}/tests" "${CMAKE_BINARY_DIR}/tests")
  endif()
  if(HEXODUS_BENCH AND EXISTS "${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt")
    add_subdirectory("${CMAKE_SOURCE_DIR}/bench" "${CMAKE_BINARY_DIR}/bench")
  endif()
  if(HEXODUS_FUZZ AND EXISTS "${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt")
    add_subdirectory("${CMAKE_SOURCE_DIR}/fuzz" "${CMAKE_BINARY_DIR}/fuzz")
  endif()
endfunction()
