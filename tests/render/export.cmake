# Tests of preview, playback and export. Media fixtures are made by the ffmpeg command at test
# time (tiny sizes, one to three seconds); exports are checked with ffprobe and ffmpeg's decode.
find_package(Qt6 REQUIRED COMPONENTS Gui)

set(KD_EXPORT_TEST_LIBS kdexport kdmedia Qt6::Gui)
if(TARGET kdexport_mixer)
  list(APPEND KD_EXPORT_TEST_LIBS kdexport_mixer)
endif()

kd_add_test(export_tests
  SOURCES
    export_plan_test.cpp
    export_files_test.cpp
    export_job_test.cpp
    export_sound_optimiser_test.cpp
    preview_frame_sources_test.cpp
    export_fixtures.cpp
    ../media/media_fixtures.cpp
    qt_app.cpp
  LIBS ${KD_EXPORT_TEST_LIBS}
  LABELS render export
  TIMEOUT 600)
if(TARGET kdexport_mixer)
  target_compile_definitions(export_tests PRIVATE KD_EXPORT_HAS_MIXER=1)
endif()
