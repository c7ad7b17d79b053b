# Every dependency comes from Debian's packages (scripts/deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
# SHA-256, random bytes and signatures (cloud sign-in, updates).
find_package(OpenSSL REQUIRED)
# HTTP and TLS (cloud drives, updates); update archives are unpacked in process.
find_package(CURL REQUIRED)
find_package(LibArchive REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Network)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# Per-app sound: the sound server client (PulseAudio, or PipeWire's Pulse server).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# Global hot keys: a key grab on a display connection of our own; the mascot's steps drawn by the X server.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-render xcb-present)
# The log reader: journal JSON at tool speed, and Unicode-aware search folding.
find_package(simdjson REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# Cloud drives: the services' HTTPS calls, and the keyring that holds their sign-ins.
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
if(TARNEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TARNEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
