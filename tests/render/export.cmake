# Tests of preview, playback and export. Media fixtures are made by the ffmpeg command at test
# time (tiny sizes, one to three seconds); exports are checked with ffprobe and ffmpeg's decode.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)


kd_add_test(export_tests
  SOURCES
    export_plan_test.cpp
    export_files_test.cpp
    export_job_test.cpp
    export_sound_optimiser_test.cpp
    preview_frame_sources_test.cpp
    playback_clock_test.cpp
    export_safety_test.cpp
    shown_export_test.cpp
    export_preset_sizes_test.cpp
  LIBS kdtest_export_fixtures kdtest_media_fixtures kdtest_shown_fixtures kdtest_qt_gui_app kdexport
    kdbusy_notes kdmedia Qt6::Gui
  LABELS render export
  TIMEOUT 600
  COST 420)

# Cuts on the frame grid and off it at every common frame rate: a table of exports and previews.
kd_add_test(export_frame_grid_tests
  SOURCES frame_grid_export_test.cpp
  LIBS kdtest_export_fixtures kdtest_media_fixtures kdtest_qt_gui_app kdexport kdbusy_notes kdmedia Qt6::Gui
  LABELS render export
  TIMEOUT 900
  COST 500)

# KD_CUT_AVORDER is read once per process: the export with the sound after the frames has a
# program of its own.
kd_add_test(export_avorder_tests
  SOURCES export_avorder_test.cpp
  LIBS kdtest_export_fixtures kdtest_media_fixtures kdtest_qt_gui_app kdexport kdmedia Qt6::Gui
  LABELS render export
  TIMEOUT 300)

kd_add_test(export_window_tests
  SOURCES export_settings_window_test.cpp
  LIBS kdexport_window Qt6::Widgets
  LABELS render export
  TIMEOUT 120)

# The window in a right-to-left interface: the language is chosen once per process, so the
# program runs once in Arabic and once in Persian.
add_executable(export_window_rtl_tests export_window_rtl_test.cpp)
kd_target_defaults(export_window_rtl_tests)
target_link_libraries(export_window_rtl_tests PRIVATE kdtest_qt_widgets_app kdexport_window Qt6::Widgets
  GTest::gtest kdtest_main)
foreach(code ar fa)
  add_test(NAME render.export_window_rtl.${code} COMMAND export_window_rtl_tests)
  set_tests_properties(render.export_window_rtl.${code} PROPERTIES ENVIRONMENT "KD_LANG=${code}" TIMEOUT 120
    LABELS "render;export")
endforeach()

# The sticker pictures are loaded once per process: their first loads before an export's worker
# runs are seen in a program of its own.
kd_add_test(export_sticker_first_load_tests
  SOURCES export_sticker_first_load_test.cpp
  LIBS kdtest_export_fixtures kdtest_media_fixtures kdtest_qt_gui_app kdexport kdbusy_notes kdmedia Qt6::Gui
  LABELS render export
  TIMEOUT 120)

# KD_CUT_OLDPICK is read once per process: the older folder pick has a program of its own.
kd_add_test(export_old_pick_tests
  SOURCES export_old_pick_test.cpp
  LIBS kdexport_window
  LABELS render export
  TIMEOUT 120)

# Every write that replaces a user's file, with the program's fsync calls recorded.
kd_add_test(durable_writes_test
  SOURCES durable_writes_test.cpp ../support/fsync_log.cpp
  LIBS kdtest_export_fixtures kdtest_media_fixtures kdtest_qt_gui_app kdexport kdsettings kdmedia Qt6::Gui
  LABELS render export
  TIMEOUT 300)

# The preview's steps allocate no picture: counted through the global operator new, so the test has
# a program of its own.
kd_add_test(preview_allocation_tests
  SOURCES preview_allocations_test.cpp
  LIBS kdtest_export_fixtures kdtest_media_fixtures kdtest_qt_gui_app kdexport kdmedia Qt6::Gui
  LABELS render
  TIMEOUT 120)

# Repeated exports compared byte for byte, on two processors: a program of its own, so that every
# thread the exports start (the composing pool's and the encoder's) takes that processor set.
kd_add_test(export_repeat_tests
  SOURCES export_repeat_test.cpp
  LIBS kdtest_export_fixtures kdtest_media_fixtures kdtest_qt_gui_app kdexport kdmedia Qt6::Gui
  LABELS render export
  TIMEOUT 600)
