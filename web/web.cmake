# The browser build: emscripten, WebGL 2, the browser's own audio, storage, fetch and text.
# Included by the top-level CMakeLists when the toolchain is emscripten (preset `web`); the
# layers are the desktop's, with the backends of their `ports/web/` folders.

# Header-only libraries from the Debian packages, without the rest of /usr/include (whose C
# library headers are not emscripten's).
set(web_deps "${CMAKE_BINARY_DIR}/deps")
file(MAKE_DIRECTORY "${web_deps}")
foreach(dir glm nlohmann fmt)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: scripts/install-deps installs it")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${web_deps}/${dir}" SYMBOLIC)
endforeach()

# Every layer: the header-only libraries, the coroutine header's stand-in, exceptions on.
target_include_directories(hexodus_flags SYSTEM INTERFACE
  "${CMAKE_SOURCE_DIR}/src/engine/ports/web/compat" "${web_deps}")
target_compile_definitions(hexodus_flags INTERFACE FMT_HEADER_ONLY GLM_FORCE_PURE)
# Routines hand over to each other by symmetric transfer: a tail call in WebAssembly.
target_compile_options(hexodus_flags INTERFACE -fexceptions -mtail-call -Wno-deprecated-experimental-coroutine)
target_link_options(hexodus_flags INTERFACE -fexceptions -mtail-call)

set(HEXODUS_CONTENT_DIR "/content")  # where the page puts the content

# Beside the game: the page, and the browser's frame benchmark.
function(hexodus_platform_programs)
  # The content as the browser gets it (web/make-content.py): MP3 sounds, the fonts the desktop
  # finds in the system (fonts-dejavu-core) cut to the glyphs the game draws, minified JSON,
  # nothing the game never reads.
  set(web_font_dir "/usr/share/fonts/truetype/dejavu")
  foreach(font DejaVuSans-Bold.ttf DejaVuSans.ttf)
    if(NOT EXISTS "${web_font_dir}/${font}")
      message(FATAL_ERROR "${web_font_dir}/${font} is missing: scripts/install-deps installs fonts-dejavu-core")
    endif()
  endforeach()
  set(web_staged "${CMAKE_BINARY_DIR}/package")
  file(GLOB_RECURSE web_content CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/content/*")
  # Every string the game can draw is in its sources: the font cut follows them.
  file(GLOB_RECURSE web_drawn_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*.cpp" "${CMAKE_SOURCE_DIR}/src/*.h")
  add_custom_command(OUTPUT "${web_staged}/stamp"
    COMMAND python3 "${CMAKE_SOURCE_DIR}/web/make-content.py" "${CMAKE_SOURCE_DIR}/content" "${web_font_dir}"
            "${CMAKE_SOURCE_DIR}/src" "${web_staged}"
    COMMAND ${CMAKE_COMMAND} -E touch "${web_staged}/stamp"
    DEPENDS "${CMAKE_SOURCE_DIR}/web/make-content.py" ${web_content} ${web_drawn_sources}
    COMMENT "Preparing the browser's content: MP3 sounds, cut fonts, minified levels")
  add_custom_target(hexodus_web_content DEPENDS "${web_staged}/stamp")

  set(web_out "${CMAKE_BINARY_DIR}/site")
  file(MAKE_DIRECTORY "${web_out}")
  set_target_properties(hexodus PROPERTIES OUTPUT_NAME hexodus SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${web_out}")
  add_dependencies(hexodus hexodus_web_content)
  set_property(TARGET hexodus APPEND PROPERTY LINK_DEPENDS "${web_staged}/stamp")
  target_link_options(hexodus PRIVATE
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sFETCH=1 -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=67108864 -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM=1
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_hexodus_test_state,_hexodus_web_back
    -sEXPORTED_RUNTIME_METHODS=callMain,FS,UTF8ToString
    "--preload-file=${web_staged}/content@/content")

  # The page around the program: index.html (with the build's files), service worker,
  # manifest, icons, and the precompressed twins.
  set(site_sources "${CMAKE_SOURCE_DIR}/web/index.html" "${CMAKE_SOURCE_DIR}/web/sw.js"
    "${CMAKE_SOURCE_DIR}/web/make-site.py" "${CMAKE_SOURCE_DIR}/web/make_icons.py")
  add_custom_command(OUTPUT "${web_out}/index.html"
    COMMAND python3 "${CMAKE_SOURCE_DIR}/web/make-site.py" "${CMAKE_SOURCE_DIR}/web" "${web_out}" "${HEXODUS_VERSION}"
    DEPENDS hexodus ${site_sources}
    COMMENT "Writing the page, service worker, manifest, icons and compressed twins")
  add_custom_target(hexodus_site ALL DEPENDS "${web_out}/index.html")

  # The browser's frame benchmark (scripts/bench-web): the benchmarks' 99-tile board on its own page.
  set(bench_out "${CMAKE_BINARY_DIR}/bench-site")
  file(MAKE_DIRECTORY "${bench_out}")
  add_executable(hexodus_board_frame bench/web/board_frame.cpp)
  set_target_properties(hexodus_board_frame PROPERTIES OUTPUT_NAME board_frame SUFFIX ".js"
                        RUNTIME_OUTPUT_DIRECTORY "${bench_out}")
  target_compile_options(hexodus_board_frame PRIVATE ${HEXODUS_WARNINGS})
  target_link_libraries(hexodus_board_frame PRIVATE hexodus_launch)
  target_link_options(hexodus_board_frame PRIVATE
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
    -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM=1 -sFETCH=1
    -sEXPORTED_RUNTIME_METHODS=callMain,FS,UTF8ToString
    "--preload-file=${web_font_dir}/DejaVuSans-Bold.ttf@/content/fonts/Bold.ttf"
    "--preload-file=${web_font_dir}/DejaVuSans.ttf@/content/fonts/Regular.ttf")
  add_custom_command(TARGET hexodus_board_frame POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/bench/web/board.html" "${bench_out}/board.html")
endfunction()
