// One QApplication for a test program, on Qt's offscreen platform with a fixed 1920 x 1080 screen
// at 96 DPI and device pixels as they are. Made on first use, deleted when the tests end.
#pragma once

class QApplication;
QApplication& testApplication();
