# Generates the application icons from the one committed source image:
# icons/32x32.png, icons/128x128.png, icons/128x128@2x.png, icons/icon.icns and
# icons/icon.ico in the build folder, and the window icon as raw 32x32 RGBA
# pixels (4,096 bytes) for the program to embed.
#
# velk_generate_icons(<out-dir> <rgba-output-variable> <file-list-variable>)
find_program(VELK_CONVERT convert REQUIRED)
find_program(VELK_PYTHON3 NAMES python3 REQUIRED PATHS /usr/bin NO_DEFAULT_PATH)

function(velk_generate_icons out_dir rgba_var files_var)
  set(src "${PROJECT_SOURCE_DIR}/tools/icons/velk-icon.png")
  set(icns_tool "${PROJECT_SOURCE_DIR}/tools/icons/make_icns.py")
  set(tmp "${out_dir}/sizes")
  set(pngs)
  foreach(size 16 32 64 128 256 512 1024)
    list(APPEND pngs "${tmp}/${size}.png")
  endforeach()
  set(resize_cmds)
  foreach(size 16 32 64 128 256 512 1024)
    list(APPEND resize_cmds COMMAND "${VELK_CONVERT}" "${src}" -resize ${size}x${size} -strip "PNG32:${tmp}/${size}.png")
  endforeach()
  set(outputs
    "${out_dir}/32x32.png" "${out_dir}/128x128.png" "${out_dir}/128x128@2x.png"
    "${out_dir}/icon.icns" "${out_dir}/icon.ico" "${out_dir}/window_icon.rgba")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${tmp}"
    ${resize_cmds}
    COMMAND "${CMAKE_COMMAND}" -E copy "${tmp}/32.png" "${out_dir}/32x32.png"
    COMMAND "${CMAKE_COMMAND}" -E copy "${tmp}/128.png" "${out_dir}/128x128.png"
    COMMAND "${CMAKE_COMMAND}" -E copy "${tmp}/256.png" "${out_dir}/128x128@2x.png"
    COMMAND "${VELK_PYTHON3}" "${icns_tool}" "${out_dir}/icon.icns"
      "icp4=${tmp}/16.png" "icp5=${tmp}/32.png" "ic07=${tmp}/128.png"
      "ic08=${tmp}/256.png" "ic09=${tmp}/512.png" "ic10=${tmp}/1024.png"
    COMMAND "${VELK_CONVERT}" "${tmp}/16.png" "${tmp}/32.png" "${tmp}/64.png" "${tmp}/128.png"
      "${tmp}/256.png" "${out_dir}/icon.ico"
    COMMAND "${VELK_CONVERT}" "${tmp}/32.png" -depth 8 "RGBA:${out_dir}/window_icon.rgba"
    DEPENDS "${src}" "${icns_tool}"
    COMMENT "Generating application icons"
    VERBATIM)
  set(${rgba_var} "${out_dir}/window_icon.rgba" PARENT_SCOPE)
  set(${files_var} ${outputs} PARENT_SCOPE)
endfunction()
