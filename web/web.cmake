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
  # The font the desktop finds in the system (fonts-dejavu-core), shipped with the page.
  set(web_font_dir "/usr/share/fonts/truetype/dejavu")
  foreach(font DejaVuSans-Bold.ttf DejaVuSans.ttf)
    if(NOT EXISTS "${web_font_dir}/${font}")
      message(FATAL_ERROR "${web_font_dir}/${font} is missing: scripts/install-deps installs fonts-dejavu-core")
    endif()
  endforeach()

  set(web_out "${CMAKE_BINARY_DIR}/site")
  file(MAKE_DIRECTORY "${web_out}")
  set_target_properties(hexodus PROPERTIES OUTPUT_NAME hexodus SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${web_out}")
  file(GLOB_RECURSE web_content CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/content/*")
  set_property(TARGET hexodus APPEND PROPERTY LINK_DEPENDS ${web_content})
  target_link_options(hexodus PRIVATE
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sFETCH=1 -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=67108864 -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM=1
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_hexodus_test_state,_hexodus_web_back
    -sEXPORTED_RUNTIME_METHODS=callMain,FS,UTF8ToString
    "--preload-file=${CMAKE_SOURCE_DIR}/content@/content"
    "--preload-file=${web_font_dir}/DejaVuSans-Bold.ttf@/content/fonts/Bold.ttf"
    "--preload-file=${web_font_dir}/DejaVuSans.ttf@/content/fonts/Regular.ttf")

  # The page around the program: index.html, service worker, manifest, icons, file list.
  set(site_sources "${CMAKE_SOURCE_DIR}/web/index.html" "${CMAKE_SOURCE_DIR}/web/sw.js"
    "${CMAKE_SOURCE_DIR}/web/make-site.py" "${CMAKE_SOURCE_DIR}/web/make_icons.py")
  add_custom_command(OUTPUT "${web_out}/files.json"
    COMMAND python3 "${CMAKE_SOURCE_DIR}/web/make-site.py" "${CMAKE_SOURCE_DIR}/web" "${web_out}" "${HEXODUS_VERSION}"
    DEPENDS hexodus ${site_sources}
    COMMENT "Writing the page, service worker, manifest and icons")
  add_custom_target(hexodus_site ALL DEPENDS "${web_out}/files.json")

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
