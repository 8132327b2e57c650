# Tests of the mix plan, the mixer, the WAV writer and the workers (no sound device needed), and of
# playback and recording through the sound server that scripts/run-tests.sh starts.
kd_add_test(audiomix_tests
  SOURCES audiomix_plan_test.cpp audiomix_mixer_test.cpp
          sound_wav_test.cpp filmstrip_worker_test.cpp wave_worker_test.cpp
  LIBS kdtest_media_fixtures kdtest_sound_fixtures kdaudiomix
  LABELS media
  TIMEOUT 300)

# The device tests share one null sink, record its monitor and check real-time bounds, so each runs
# alone (RUN_SERIAL): neither another sound test nor a busy machine may disturb the timing they
# check. kd_add_test cannot set that, hence the registration by hand.
add_executable(sound_device_tests alsa_read_tap.cpp alsa_write_hold.cpp sound_playback_test.cpp sound_capture_test.cpp)
kd_target_defaults(sound_device_tests)
target_compile_definitions(sound_device_tests PRIVATE
  KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_BUILD_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(sound_device_tests PRIVATE kdtest_media_fixtures kdtest_sound_fixtures kdaudiomix
  kdmic_command kdexport GTest::gtest kdtest_main)
kd_register_gtests(sound_device_tests TIMEOUT 120 LABELS sound SERIAL)
