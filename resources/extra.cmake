# The 22 sound effects and beds (type "ZIRIVIVA"), assembled into the
# program's read-only data as they are; sounds/make-sounds.sh made them.
file(GLOB tsbdj_sound_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sounds/*.mp3)
add_library(tsbdj_sounds STATIC sounds/SoundResources.cpp)
target_include_directories(tsbdj_sounds PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/sounds)
target_link_libraries(tsbdj_sounds PUBLIC tsbdj_media)
target_compile_definitions(tsbdj_sounds PRIVATE TSBDJ_SOUNDS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/sounds")
set_source_files_properties(sounds/SoundResources.cpp PROPERTIES OBJECT_DEPENDS "${tsbdj_sound_files}")
