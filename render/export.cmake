# Preview, playback and export: frame sources, preview composer, playback clock, export plan,
# export job with its sound feed, the export's file handling and runner, the sound-only export and
# the size optimiser. Included from this folder's CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Core)

kd_add_library(kdexport
  SOURCES
    export_plan.cpp
    frame_sources.cpp
    preview_composer.cpp
    export_audio_feed.cpp
    export_job_plan.cpp
    export_sound_stage.cpp
    export_clip_decoding.cpp
    export_composition.cpp
    export_frame_pipeline.cpp
    export_finish.cpp
    export_job.cpp
    export_files.cpp
    export_runner.cpp
    sound_export.cpp
    size_optimiser.cpp
    playback_clock.cpp
    export_mix_binding.cpp
  LIBS kdrender kdmedia kdeditor_state kdproject_model kdtimeline_geometry kdproject_motion kdswitches
       kdaudiomix kdproject_ops kdplatform_files kdplatform_dialogs kdswitches_window kdtemporary_files kdi18n Qt6::Core Threads::Threads)

# A test build can make the export's sound mix throw (KD_EXPORTTEST_MIX_THROWS), as a mix that runs
# out of memory would, on whichever thread it runs, and pause the export before it moves the film
# into place (KD_EXPORTTEST_PAUSE, platform/test_pause.h).
kd_test_seams_option(KD_EXPORT_TEST_SEAMS "Let the tests make the export's sound mix throw and pause it before its commit"
  KD_UPDATE_PUBKEY "with a production update key" "the export's test seams")
if(KD_EXPORT_TEST_SEAMS)
  target_compile_definitions(kdexport PRIVATE KD_EXPORT_TEST_SEAMS)
  target_link_libraries(kdexport PRIVATE kdtest_pause)
endif()

# The export settings window and the export command: a window of the platform layer.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
kd_add_library(kdexport_window SOURCES export_settings_window.cpp
  LIBS kdexport kdui kdwindow kdproject_ops kdplatform_dialogs kdswitches_window Qt6::Widgets)

# The measuring program of bench/export-vs-ffmpeg.sh (not built by default).
add_executable(kd_export_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/export-bench.cpp)
kd_target_defaults(kd_export_bench)
target_link_libraries(kd_export_bench PRIVATE kdexport)
