# Sound and background workers: the ALSA device seam, the mix plan, the mixer and audio output,
# microphone recording, and the filmstrip and waveform workers. Included from media/CMakeLists.txt.
find_package(Threads REQUIRED)
# The timeline's sound as a flat plan: pure functions of the project records.
kd_add_library(kdaudio_plan SOURCES ${PROJECT_SOURCE_DIR}/render/audio_mix_plan.cpp
  LIBS kdproject_model kdtimeline_geometry kdproject_records)

kd_add_library(kdaudiomix
  SOURCES audiomix_mixer.cpp audiomix_audio_out.cpp mic_recorder.cpp filmstrip_worker.cpp wave_worker.cpp
  LIBS kdmedia kdaudio_plan kdalsa kdplatform_files kdi18n Threads::Threads)

# Measurement programs for bench/sound-*.sh (not built by default).
add_executable(kd_sound_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/sound-bench.cpp)
kd_target_defaults(kd_sound_bench)
target_link_libraries(kd_sound_bench PRIVATE kdaudiomix)

# The record command of the main menu: needs the editor state, the undo history and message boxes.
find_package(Qt6 REQUIRED COMPONENTS Core)
kd_add_library(kdmic_command SOURCES mic_recorder_command.cpp
  LIBS kdaudiomix kdeditor_state kdproject_ops kdswitches_window kdswitches Qt6::Core)
