# kestrum_web_assets(<target>): a static library holding the page as the table
# `kestrum_web_assets` / `kestrum_web_asset_count` (see src/core/web_assets.hpp).
# With KESTRUM_BUILD_WEB and a page in web/, `npm run build` runs whenever its sources change
# and its output is embedded; otherwise a placeholder page is.
function(kestrum_web_assets target)
  set(web_dir ${PROJECT_SOURCE_DIR}/web)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/web_assets.S)
  set(script ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake)
  if(KESTRUM_BUILD_WEB AND EXISTS ${web_dir}/package.json AND EXISTS ${web_dir}/index.html)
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
    # Keeps the placeholder check honest when web/ appears later.
    file(GLOB web_top CONFIGURE_DEPENDS ${web_dir}/index.html ${web_dir}/package.json)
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
