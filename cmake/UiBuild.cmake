# Script mode (cmake -P), run by the custom command of hg_add_ui_build.
# Inputs: NPM, UI_DIR, DIST_DIR, INSTALL_MARKER, STAMP.
if(NOT EXISTS ${UI_DIR}/node_modules OR NOT EXISTS ${INSTALL_MARKER}
   OR ${UI_DIR}/package-lock.json IS_NEWER_THAN ${INSTALL_MARKER})
  execute_process(COMMAND ${NPM} ci WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci in ${UI_DIR} failed: ${status}")
  endif()
  get_filename_component(marker_dir ${INSTALL_MARKER} DIRECTORY)
  file(MAKE_DIRECTORY ${marker_dir})
  file(TOUCH ${INSTALL_MARKER})
endif()

execute_process(COMMAND ${NPM} run build -- --outDir ${DIST_DIR} --emptyOutDir
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm run build in ${UI_DIR} failed: ${status}")
endif()
if(NOT EXISTS ${DIST_DIR}/index.html)
  message(FATAL_ERROR "npm run build wrote no ${DIST_DIR}/index.html")
endif()
get_filename_component(stamp_dir ${STAMP} DIRECTORY)
file(MAKE_DIRECTORY ${stamp_dir})
file(TOUCH ${STAMP})
