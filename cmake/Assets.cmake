# The web page: building it with npm, and packing its output folder into C++ source.
#
#   hg_add_ui_build(<ui dir> <dist dir> <stamp variable>)
#       Custom command that runs `npm ci` (only when <ui dir>/node_modules is missing or the
#       lock file changed since the last install) and then `npm run build`, which writes
#       <dist dir>. Sets <stamp variable> to the stamp file that the build touches.
#   hg_add_embedded_assets(<dist dir> <output variable> [DEPENDS <files>...])
#       Custom command that runs the host tool hg-pack-assets over <dist dir> and writes
#       ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp, defining
#       hg::context::embedded_assets(). Sets <output variable> to that file; add it to the
#       sources of the target that holds src/context. DEPENDS names what produces <dist dir>
#       (the UI build's stamp); without it the files of <dist dir> at configure time are the
#       dependencies, for a folder that is not built here.
#
# Also provides the imported targets PkgConfig::BROTLIENC (the packer) and PkgConfig::BROTLIDEC
# (the asset table's reader).
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(HG_ASSETS_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(hg_add_ui_build ui_dir dist_dir stamp_var)
  find_program(HG_NPM npm REQUIRED)
  if(NOT EXISTS ${ui_dir}/package.json)
    message(FATAL_ERROR "hg_add_ui_build: no package.json in ${ui_dir}")
  endif()
  file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS
    ${ui_dir}/src/* ${ui_dir}/public/* ${ui_dir}/vite.config.* ${ui_dir}/.env*)
  foreach(file index.html package.json package-lock.json tsconfig.json)
    if(EXISTS ${ui_dir}/${file})
      list(APPEND ui_inputs ${ui_dir}/${file})
    endif()
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/generated/ui-build.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DNPM=${HG_NPM} -DUI_DIR=${ui_dir} -DDIST_DIR=${dist_dir}
            -DINSTALL_MARKER=${CMAKE_BINARY_DIR}/generated/ui-npm-ci.stamp -DSTAMP=${stamp}
            -P ${HG_ASSETS_CMAKE_DIR}/UiBuild.cmake
    DEPENDS ${ui_inputs} ${HG_ASSETS_CMAKE_DIR}/UiBuild.cmake
    WORKING_DIRECTORY ${ui_dir}
    COMMENT "Building the page in ${ui_dir}"
    VERBATIM)
  set(${stamp_var} ${stamp} PARENT_SCOPE)
endfunction()

function(hg_add_embedded_assets dist_dir output_var)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "DEPENDS")
  if(ARG_DEPENDS)
    set(inputs ${ARG_DEPENDS})
  else()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${dist_dir}/*)
  endif()
  set(output ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND hg-pack-assets ${dist_dir} ${output}
    DEPENDS hg-pack-assets ${inputs}
    COMMENT "Packing ${dist_dir} into the embedded asset table"
    VERBATIM)
  set(${output_var} ${output} PARENT_SCOPE)
endfunction()
