# The program's icon for Windows, drawn from the same picture as the Linux desktop's icon at the
# sizes Windows asks for (small and large icons at 100 % to 200 %, and the Explorer's 256), so
# that no size is a scaled copy of another. The window's resources and the installer take it from
#   ${CMAKE_BINARY_DIR}/WiFiUpdate.ico      target: qnf_windows_icon
find_program(QNF_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QNF_ICOTOOL icotool REQUIRED)

set(QNF_WINDOWS_ICON ${CMAKE_BINARY_DIR}/WiFiUpdate.ico)
set(qnf_icon_svg ${PROJECT_SOURCE_DIR}/packaging/com.quenlor.WiFiUpdate.svg)
set(qnf_icon_dir ${CMAKE_BINARY_DIR}/windows-icon)

set(qnf_icon_pngs)
set(qnf_icotool_args)
foreach(size 16 24 32 48 64 256)
  set(png ${qnf_icon_dir}/${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qnf_icon_dir}
    COMMAND ${QNF_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${qnf_icon_svg}
    DEPENDS ${qnf_icon_svg}
    VERBATIM)
  list(APPEND qnf_icon_pngs ${png})
  # The large one stays PNG inside the icon, as Windows allows from 256 pixels on: a bitmap of
  # that size would be most of the program's file.
  if(size EQUAL 256)
    list(APPEND qnf_icotool_args --raw=${png})
  else()
    list(APPEND qnf_icotool_args ${png})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${QNF_WINDOWS_ICON}
  COMMAND ${QNF_ICOTOOL} --create --output=${QNF_WINDOWS_ICON} ${qnf_icotool_args}
  DEPENDS ${qnf_icon_pngs}
  VERBATIM)
add_custom_target(qnf_windows_icon DEPENDS ${QNF_WINDOWS_ICON})
