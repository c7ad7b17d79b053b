# Sources are gathered by folder, so a new file needs no edit here.
# tarnel_core: everything that is not a view; it links no Qt GUI module, so the
# command-line mode and the privileged scan child start fast and test headless.
set(TARNEL_CORE_DIRS base platform model readers sampling projects cli logs storage cloud updater)
# platform/desktop: the desktop layers over Qt DBus and X11 (status item, hot keys, one instance).
set(TARNEL_UI_DIRS app ui shell platform/desktop)

set(core_sources "")
foreach(dir IN LISTS TARNEL_CORE_DIRS)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND core_sources ${found})
endforeach()
set(ui_sources "")
foreach(dir IN LISTS TARNEL_UI_DIRS)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND ui_sources ${found})
endforeach()
list(REMOVE_ITEM core_sources ${ui_sources})

add_library(tarnel_core STATIC ${core_sources})
target_include_directories(tarnel_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(tarnel_core PUBLIC TARNEL_VERSION="${PROJECT_VERSION}")
target_link_libraries(tarnel_core PUBLIC
  Threads::Threads SQLite::SQLite3 nlohmann_json::nlohmann_json fmt::fmt
  PkgConfig::SYSTEMD PkgConfig::PLIST PkgConfig::PULSE simdjson::simdjson PkgConfig::ICU
  ${CMAKE_DL_LIBS})
# libcurl, libarchive and libcrypto are not linked: their functions are defined in
# platform/ and open the library on first use (LazyLibrary.h), as no run needs them
# at start-up. Their headers only are taken here.
target_include_directories(tarnel_core SYSTEM PRIVATE
  $<TARGET_PROPERTY:OpenSSL::Crypto,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:LibArchive::LibArchive,INTERFACE_INCLUDE_DIRECTORIES>)
# Updates (see the README): the feed's host, the key archives are signed with and this
# build's number; a bundle install (a prefix of its own) carries the marker that allows updating in place.
set(TARNEL_UPDATE_HOST "" CACHE STRING "Host serving /tarnel/update.json; empty: no update checks")
set(TARNEL_UPDATE_PUBLIC_KEY "" CACHE STRING "Base64 of the raw Ed25519 key that signs update archives")
set(TARNEL_BUILD_NUMBER 1 CACHE STRING "Build number compared with the update feed's")
option(TARNEL_BUNDLE_INSTALL "Install as a self-updating folder of its own" OFF)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/updater/UpdateSettings.cpp PROPERTIES COMPILE_DEFINITIONS
  "TARNEL_UPDATE_HOST=\"${TARNEL_UPDATE_HOST}\";TARNEL_UPDATE_PUBLIC_KEY=\"${TARNEL_UPDATE_PUBLIC_KEY}\";TARNEL_BUILD_NUMBER=\"${TARNEL_BUILD_NUMBER}\"")
# The keyring's headers (and glib's) only where the keyring is spoken to; the library
# is not linked but opened on first use (SecretStore.cpp), like libcurl's.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/SecretStore.cpp PROPERTIES
  INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:PkgConfig::SECRET,INTERFACE_INCLUDE_DIRECTORIES>")

if(ui_sources)
  file(GLOB ui_resources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.qrc)
  add_library(tarnel_ui STATIC ${ui_sources} ${ui_resources})
  set_target_properties(tarnel_ui PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(tarnel_ui PUBLIC tarnel_core Qt6::Widgets Qt6::Svg Qt6::DBus Qt6::Network PkgConfig::XCB)
  if(TARNEL_PCH)
    target_precompile_headers(tarnel_ui PRIVATE ${TARNEL_UI_PCH})
  endif()
endif()

# The linker writes an executable in small pieces, so right after a link the system's file cache
# holds it as single pages; a kernel that caches files in large blocks only does so for files
# written or read in large ones. Until the file is read from disk again its code then runs
# markedly slower (each instruction-lookup miss walks the page tables, dearly so in a virtual
# machine): the program took about 1.4 times the processor time of a copy of itself. Copying
# the file once after the link puts it into the cache whole, as an installed copy would be.
function(tarnel_cache_whole target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND cp $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.whole
    COMMAND mv -f $<TARGET_FILE:${target}>.whole $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

if(EXISTS ${PROJECT_SOURCE_DIR}/src/main.cpp)
  add_executable(tarnel ${PROJECT_SOURCE_DIR}/src/main.cpp)
  tarnel_cache_whole(tarnel)
  if(TARGET tarnel_ui)
    target_link_libraries(tarnel PRIVATE tarnel_ui)
  else()
    target_link_libraries(tarnel PRIVATE tarnel_core)
  endif()
  # The compiler's cold parts of functions (error paths, unwinding) kept apart from
  # the rest of the code: the pages a run maps of the program hold more of what it runs.
  target_link_options(tarnel PRIVATE LINKER:-z,keep-text-section-prefix)
  # The functions that start-up and the common views run are laid out first, together:
  # in link order they lie spread over the whole program, and a run kept most of its
  # code in memory for them. The list comes from scripts/text-order.sh; a function
  # it does not name goes after the listed ones, and a name it has that no longer
  # exists is passed over. gold reads such a list; mold, which links the rest, does not.
  # Without gold the program is linked as the rest, in link order.
  set(TARNEL_TEXT_ORDER ${PROJECT_SOURCE_DIR}/cmake/tarnel-text-order.txt)
  find_program(GOLD_PROGRAM ld.gold)
  if(GOLD_PROGRAM AND EXISTS ${TARNEL_TEXT_ORDER})
    target_link_options(tarnel PRIVATE -fuse-ld=gold LINKER:--section-ordering-file=${TARNEL_TEXT_ORDER})
    set_property(TARGET tarnel APPEND PROPERTY LINK_DEPENDS ${TARNEL_TEXT_ORDER})
  endif()
  install(TARGETS tarnel RUNTIME DESTINATION bin)
  if(TARNEL_BUNDLE_INSTALL)
    file(WRITE ${PROJECT_BINARY_DIR}/tarnel-build-number "${TARNEL_BUILD_NUMBER}\n")
    install(FILES ${PROJECT_BINARY_DIR}/tarnel-build-number DESTINATION share/tarnel RENAME build)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/tarnel.desktop DESTINATION share/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/tarnel.svg DESTINATION share/icons/hicolor/scalable/apps)
  # pkexec runs the installed, root-owned executable only, for the administrator scan.
  include(GNUInstallDirs)
  set(TARNEL_INSTALLED_EXECUTABLE ${CMAKE_INSTALL_FULL_BINDIR}/tarnel)
  configure_file(${PROJECT_SOURCE_DIR}/resources/polkit/com.brimwell.Tarnel.policy.in
    ${PROJECT_BINARY_DIR}/com.brimwell.Tarnel.policy @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/com.brimwell.Tarnel.policy
    DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
endif()
