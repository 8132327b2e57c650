# Sound and background workers: the mix plan, the mixer and audio output over the ALSA device seam,
# microphone recording, and the filmstrip and waveform workers. Included from media/CMakeLists.txt.
find_package(Threads REQUIRED)
# The timeline's sound as a flat plan: pure functions of the project records.
kd_add_library(kdaudio_plan SOURCES audio_mix_plan.cpp
  LIBS kdproject_model kdtimeline_geometry kdproject_records)

kd_add_library(kdaudiomix
  SOURCES audiomix_mixer.cpp audiomix_audio_out.cpp mic_recorder.cpp filmstrip_worker.cpp wave_worker.cpp
  LIBS kdmedia kdaudio_plan kdalsa kdplatform_files kdi18n Threads::Threads)
# A test build can hold the sound output's feeder after its first copy into the ring
# (KD_AUDIOTEST_FEEDER_PAUSE_MS), as a busy machine's scheduler may, to show when the sound begins.
kd_test_seams_option(KD_AUDIO_TEST_SEAMS "Let the tests hold the sound feeder after its first copy"
  KD_UPDATE_PUBKEY "with a production update key" "the sound output's test seams")
if(KD_AUDIO_TEST_SEAMS)
  target_compile_definitions(kdaudiomix PRIVATE KD_AUDIO_TEST_SEAMS)
endif()

# Measurement programs for bench/sound-*.sh (not built by default).
add_executable(kd_sound_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/sound-bench.cpp)
kd_target_defaults(kd_sound_bench)
target_link_libraries(kd_sound_bench PRIVATE kdaudiomix)
