# The sound input and monitor reach the devices through the sound back-ends.
target_link_libraries(tsbdj_audio PUBLIC tsbdj_platform_audio)
