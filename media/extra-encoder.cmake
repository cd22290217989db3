# The encoder binding reads the library's interface header; the library
# itself is loaded at run time, so whatever links the media library gets it
# built into the installation folder beside the program.
target_include_directories(tsbdj_media PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/lame_enc)
add_dependencies(tsbdj_media lame_enc)
