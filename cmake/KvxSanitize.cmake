# A build with AddressSanitizer and UndefinedBehaviorSanitizer:
#   cmake -DKVX_SANITIZE=ON ...   (scripts/test.sh --sanitize does it all)
# Everything built here is instrumented, the stand-in libraries the tests load
# included, so that a fault inside a loaded library is reported as well.
# Undefined behaviour is not recoverable in this build: the first report ends
# the process, as an address error does.
#
# The test programs are run once at build time to list their tests; with leak
# detection on, a leak at exit fails that step too. Build with the options of
# scripts/test.sh (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) in the environment.
option(KVX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(KVX_SANITIZE)
  set(kvx_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${kvx_sanitize_flags})
  add_link_options(-fsanitize=address,undefined)
  message(STATUS "Sanitized build: ${kvx_sanitize_flags}")
endif()

# In a sanitized build the thread-local values of a library opened at run time
# live in the static TLS block that the loader keeps for such libraries:
# reaching them needs no call into the loader, whose dynamic TLS records
# LeakSanitizer misreads. Elsewhere they stay dynamic: the static block has
# room for a few such libraries only, and a test program loads a fresh copy of
# a library for many of its tests.
if(KVX_SANITIZE)
  set(KVX_LOADED_LIBRARY_TLS -ftls-model=initial-exec)
else()
  set(KVX_LOADED_LIBRARY_TLS)
endif()
