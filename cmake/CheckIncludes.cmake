# Script mode (cmake -P), run by hg_layer before a layer compiles.
# Inputs: LIST (a file naming one source or header per line), LAYER, STAMP.
# A quoted include with a ".." segment resolves beside the including file, past the layer's
# include root, so it could reach a layer this one may not use: none is allowed.
file(STRINGS ${LIST} files)
set(found "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "layer ${LAYER}: includes must name a layer's folder, not climb out of "
                      "their own (\"../\"):${found}")
endif()
file(TOUCH ${STAMP})
