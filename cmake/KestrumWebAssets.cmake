# kestrum_web_assets(<target>): a static library holding the page as the table
# `kestrum_web_assets` / `kestrum_web_asset_count` (see src/shell/web_assets.hpp).
# With KESTRUM_BUILD_WEB, `npm run build` runs whenever the page's sources change and its output
# is embedded (a missing web/ is a configure error); without it a placeholder page is.
function(kestrum_web_assets target)
  set(web_dir ${PROJECT_SOURCE_DIR}/web)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/web_assets.S)
  set(script ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake)
  if(KESTRUM_BUILD_WEB)
    if(NOT EXISTS ${web_dir}/package.json OR NOT EXISTS ${web_dir}/index.html)
      message(FATAL_ERROR "KESTRUM_BUILD_WEB is on but ${web_dir} holds no page (package.json, index.html)")
    endif()
    find_program(NPM npm REQUIRED)
    file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
      ${web_dir}/src/* ${web_dir}/public/*)
    file(GLOB web_top CONFIGURE_DEPENDS
      ${web_dir}/*.html ${web_dir}/*.json ${web_dir}/*.ts ${web_dir}/*.js ${web_dir}/*.mjs)
    set(dist ${CMAKE_CURRENT_BINARY_DIR}/web-dist)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${web_dir} -DNPM=${NPM} -DDIST=${dist} -DOUTPUT=${out}
              -P ${script}
      DEPENDS ${web_sources} ${web_top} ${script}
      COMMENT "Building the page (npm run build) and embedding it"
      VERBATIM)
  else()
    set(dist ${PROJECT_SOURCE_DIR}/cmake/placeholder)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DDIST=${dist} -DOUTPUT=${out} -P ${script}
      DEPENDS ${dist}/index.html ${script}
      COMMENT "Embedding the placeholder page"
      VERBATIM)
  endif()
  add_library(${target} STATIC ${out})
  set_source_files_properties(${out} PROPERTIES GENERATED TRUE)
endfunction()
