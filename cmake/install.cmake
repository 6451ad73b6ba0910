# Installation under CMAKE_INSTALL_PREFIX: the rvplayer binary (app/CMakeLists.txt), the
# resources in share/rvplayer/resources (where the binary looks for them), the desktop entries
# and the icon. The data files form the component "data", which installs without a built
# binary: `cmake --install build --component data --prefix DIR`.

set(RV_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)
set(RV_DESKTOP_SOURCE_DIR ${RV_RESOURCES_DIR}/desktop)
set(RV_GENERATED_DATA_DIR ${CMAKE_BINARY_DIR}/install-data)

# The media types the player opens: its video containers and the audio it decodes.
set(RV_MEDIA_MIME_TYPES
  video/mp4 video/quicktime video/x-m4v video/3gpp video/3gpp2 video/x-msvideo video/vnd.avi
  video/x-flv video/mpeg video/x-mpeg2 video/x-ms-wmv video/x-ms-asf video/dvd video/mp2t
  video/vnd.mpegurl video/dv video/x-matroska video/webm video/ogg video/x-ogm+ogg
  audio/mpeg audio/mp4 audio/x-m4a audio/aac audio/x-aac audio/ogg audio/x-vorbis+ogg
  audio/x-opus+ogg audio/flac audio/x-flac audio/wav audio/x-wav audio/x-aiff audio/x-ms-wma
  audio/ac3 audio/x-matroska audio/webm)
list(JOIN RV_MEDIA_MIME_TYPES ";" RV_MEDIA_MIME_TYPES)
set(RV_MEDIA_MIME_TYPES "${RV_MEDIA_MIME_TYPES};")

configure_file(${RV_DESKTOP_SOURCE_DIR}/rvplayer.desktop.in
  ${RV_GENERATED_DATA_DIR}/rvplayer.desktop @ONLY)
configure_file(${RV_DESKTOP_SOURCE_DIR}/rvplayer-url-handler.desktop.in
  ${RV_GENERATED_DATA_DIR}/rvplayer-url-handler.desktop @ONLY)

# The installed information dictionary declares the scheme of the application id this build
# was configured with (the committed one declares the default id's scheme).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RV_RESOURCES_DIR}/Info.json)
file(READ ${RV_RESOURCES_DIR}/Info.json rv_info_json)
string(JSON rv_info_json SET "${rv_info_json}" CFBundleURLTypes 0 CFBundleURLSchemes 0
  "\"fb${RV_FACEBOOK_APP_ID}\"")
file(WRITE ${RV_GENERATED_DATA_DIR}/Info.json.new "${rv_info_json}\n")
file(COPY_FILE ${RV_GENERATED_DATA_DIR}/Info.json.new ${RV_GENERATED_DATA_DIR}/Info.json
  ONLY_IF_DIFFERENT)

install(DIRECTORY ${RV_RESOURCES_DIR}/ DESTINATION share/rvplayer/resources COMPONENT data
  PATTERN desktop EXCLUDE
  PATTERN Info.json EXCLUDE)
install(FILES ${RV_GENERATED_DATA_DIR}/Info.json DESTINATION share/rvplayer/resources
  COMPONENT data)
install(FILES ${RV_GENERATED_DATA_DIR}/rvplayer.desktop
              ${RV_GENERATED_DATA_DIR}/rvplayer-url-handler.desktop
  DESTINATION share/applications COMPONENT data)
install(FILES ${RV_DESKTOP_SOURCE_DIR}/rvplayer.png
  DESTINATION share/icons/hicolor/256x256/apps COMPONENT data)
# Refresh the desktop's handler cache of a prefix that is installed into directly (a staged
# install with DESTDIR leaves that to the package's own scripts).
install(CODE [[
  find_program(RV_UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(RV_UPDATE_DESKTOP_DATABASE AND "$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND ${RV_UPDATE_DESKTOP_DATABASE} -q
      "${CMAKE_INSTALL_PREFIX}/share/applications")
  endif()
]] COMPONENT data)

# The icon above is drawn by this tool (it is not part of the default build).
add_executable(draw_icon EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/draw_icon.cpp
  ${CMAKE_SOURCE_DIR}/tools/draw_images_common.cpp)
target_link_libraries(draw_icon PRIVATE PkgConfig::PANGOCAIRO)
