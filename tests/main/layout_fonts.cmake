# A font configuration that holds one family alone, with a CJK fallback: the fonts of a desktop
# whose default is that family. Made at configure time from the fonts fc-list finds (scripts/setup.sh
# installs them); Arial, Helvetica and the generic names all come to the family, as they do where it
# is the only sans font.
find_program(TESSALY_FC_LIST fc-list)
set(TESSALY_CJK_FALLBACKS "Droid Sans Fallback" "Noto Sans CJK SC")

function(tessaly_font_files family out)
  set(files)
  if(TESSALY_FC_LIST)
    execute_process(COMMAND ${TESSALY_FC_LIST} --format=%{file}\\n ":family=${family}"
                    OUTPUT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" listed "${listed}")
    foreach(file ${listed})
      # One form of each face: Type 1 copies of the OpenType fonts would only add duplicates.
      if(file MATCHES "\\.(ttf|otf|ttc)$")
        list(APPEND files ${file})
      endif()
    endforeach()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Sets `conf_var` to the configuration's file and `tag_var` to the family without spaces; when the
# family is not installed, `conf_var` is empty and a test that says so fails in its place.
function(tessaly_layout_font_config family conf_var tag_var)
  string(REPLACE " " "" tag "${family}")
  set(${tag_var} ${tag} PARENT_SCOPE)
  tessaly_font_files("${family}" files)
  set(fallback "")
  foreach(candidate ${TESSALY_CJK_FALLBACKS})
    tessaly_font_files("${candidate}" fallback_files)
    if(fallback_files)
      set(fallback "${candidate}")
      list(APPEND files ${fallback_files})
      break()
    endif()
  endforeach()
  if(NOT files OR NOT fallback)
    set(${conf_var} "" PARENT_SCOPE)
    add_test(NAME layout_fonts.${tag}.installed
             COMMAND ${CMAKE_COMMAND} -E echo
                     "the layout is measured with '${family}' and a CJK fallback (${TESSALY_CJK_FALLBACKS}), and one is not installed: bash scripts/setup.sh installs them")
    set_tests_properties(layout_fonts.${tag}.installed PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
  set(root ${CMAKE_CURRENT_BINARY_DIR}/layout_fonts/${tag})
  file(REMOVE_RECURSE ${root}/files)
  file(MAKE_DIRECTORY ${root}/files ${root}/cache)
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    file(CREATE_LINK ${file} ${root}/files/${name} SYMBOLIC)
  endforeach()
  set(prefer "<family>${family}</family><family>${fallback}</family>")
  set(aliases "")
  foreach(name sans-serif "Sans Serif" Sans Arial Helvetica system-ui)
    string(APPEND aliases "  <alias binding=\"same\"><family>${name}</family><prefer>${prefer}</prefer></alias>\n")
  endforeach()
  file(WRITE ${root}/fonts.conf "<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">
<fontconfig>
  <dir>${root}/files</dir>
  <cachedir>${root}/cache</cachedir>
${aliases}  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\">
    <string>${family}</string><string>${fallback}</string></edit></match>
</fontconfig>
")
  set(${conf_var} ${root}/fonts.conf PARENT_SCOPE)
endfunction()
