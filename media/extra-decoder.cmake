# The fuzz build (-DTSBDJ_FUZZ=ON with clang): the decoders carry libFuzzer's
# coverage and the sanitizers, and so does everything that links them.
if(TSBDJ_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(tsbdj_media PUBLIC -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(tsbdj_media PUBLIC -fsanitize=address,undefined)
endif()
