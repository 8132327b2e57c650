// Test builds only (KD_LAUNCHER_TEST_SEAMS): a pause between the check of the copy's digest and
// the start of the installer, so a test can put other bytes under the installer's name exactly
// there and see that they never run. A build without the seams has no such code at all.
#pragma once

// When KD_LAUNCHERTEST_PAUSE names a FIFO, opens it for reading and reads it to its end: the test
// knows the launcher waits once the FIFO has a reader, and lets it go on by closing its end.
void pauseForTest();
