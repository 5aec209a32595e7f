# The hardening Debian builds its packages with: what dpkg-buildflags gives with the feature
# hardening=+all (fortified libc calls, stack protector, format checks, full RELRO with immediate
# binding, position-independent executables), plus stack-clash protection, which later dpkg
# versions add to the same feature. Control-flow protection (-fcf-protection) is left out: Debian
# 12's C start-up files are built without it, so no program linked there can be marked for it.
# Release-type builds only: fortification needs the optimiser, and the sanitizer and fuzzing
# builds bring checks of their own that it disturbs.
if(TAVIMO_SANITIZE OR TAVIMO_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_definitions(_FORTIFY_SOURCE=2)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  add_compile_options(-fstack-clash-protection)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
