# Tests of the mix plan, the mixer, the WAV writer and the workers (no sound device needed), and of
# playback and recording through the sound server that scripts/run-tests.sh starts.
kd_add_test(audiomix_tests
  SOURCES media_fixtures.cpp sound_fixtures.cpp audiomix_plan_test.cpp audiomix_mixer_test.cpp
          sound_wav_test.cpp filmstrip_worker_test.cpp wave_worker_test.cpp
  LIBS kdaudiomix
  LABELS media
  TIMEOUT 300)

kd_add_test(sound_device_tests
  SOURCES media_fixtures.cpp sound_fixtures.cpp sound_playback_test.cpp sound_capture_test.cpp
  LIBS kdaudiomix
  LABELS sound
  TIMEOUT 120)
