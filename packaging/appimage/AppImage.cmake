# The AppImage: `cmake --build build --target appimage` writes kestrum-client_<version>_x86_64.AppImage
# into the build folder: our runtime (runtime.c) followed by the squashfs image of the AppDir.
# WebKitGTK and GTK 3 come from the system; the runtime carries squashfuse, libfuse3 and the
# decompressors as static libraries and needs only the C library.
find_program(MKSQUASHFS mksquashfs PATHS /usr/sbin /sbin)
find_path(SQUASHFUSE_INCLUDE_DIR ll.h PATH_SUFFIXES squashfuse)
set(appimage_static_libs squashfuse_ll squashfuse fuse3 zstd lz4 lzo2 lzma z)
set(appimage_missing "")
if(NOT MKSQUASHFS)
  list(APPEND appimage_missing "mksquashfs (squashfs-tools)")
endif()
if(NOT SQUASHFUSE_INCLUDE_DIR)
  list(APPEND appimage_missing "squashfuse/ll.h (libsquashfuse-dev)")
endif()
set(appimage_libs "")
foreach(lib ${appimage_static_libs})
  find_library(KESTRUM_STATIC_${lib} NAMES lib${lib}.a)
  if(NOT KESTRUM_STATIC_${lib})
    list(APPEND appimage_missing "lib${lib}.a")
  endif()
  list(APPEND appimage_libs ${KESTRUM_STATIC_${lib}})
endforeach()
if(appimage_missing)
  list(JOIN appimage_missing ", " appimage_missing)
  message(FATAL_ERROR "The AppImage needs ${appimage_missing}: run scripts/install-deps.sh")
endif()

add_executable(kestrum-appimage-runtime ${CMAKE_CURRENT_LIST_DIR}/runtime.c)
set_target_properties(kestrum-appimage-runtime PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  C_STANDARD 11)
target_include_directories(kestrum-appimage-runtime SYSTEM PRIVATE ${SQUASHFUSE_INCLUDE_DIR})
target_compile_definitions(kestrum-appimage-runtime PRIVATE KESTRUM_RUNTIME_VERSION="${PROJECT_VERSION}")
target_link_libraries(kestrum-appimage-runtime PRIVATE ${appimage_libs} Threads::Threads ${CMAKE_DL_LIBS})

# kestrum_appimage(<target> <launcher target> <output file>): the AppImage of that launcher.
# The sanitizer build keeps the symbols its reports need.
function(kestrum_appimage target launcher output)
  if(KESTRUM_SANITIZE OR NOT CMAKE_STRIP)
    set(strip -)
  else()
    set(strip ${CMAKE_STRIP})
  endif()
  set(script ${PROJECT_SOURCE_DIR}/packaging/appimage/make_appimage.sh)
  set(desktop ${PROJECT_SOURCE_DIR}/packaging/kestrum.desktop)
  add_custom_command(OUTPUT ${output}
    COMMAND bash ${script} $<TARGET_FILE:kestrum-appimage-runtime> $<TARGET_FILE:${launcher}>
            $<TARGET_FILE:kestrum-mark-package-kind> ${desktop} ${PROJECT_BINARY_DIR}/packaging/icons
            ${PROJECT_SOURCE_DIR}/web/src/assets/kestrum.svg ${strip} ${output}
    DEPENDS ${script} ${desktop} kestrum-appimage-runtime ${launcher} kestrum-mark-package-kind kestrum-icons
    COMMENT "Packing the AppImage ${output}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${output})
endfunction()

set(KESTRUM_APPIMAGE ${PROJECT_BINARY_DIR}/kestrum-client_${PROJECT_VERSION}_x86_64.AppImage CACHE INTERNAL "the AppImage of the launcher")
kestrum_appimage(appimage kestrum ${KESTRUM_APPIMAGE})
