// Test builds only: a pause at a fixed point of a program, so that a test can act exactly there
// (put other bytes under a file's name, send a signal) instead of racing the program to it. Each
// program builds its call only with its own seam option on, and a build with a production key
// refuses those options: a build without the seams has no such pause at all.
#pragma once

// When the environment variable `variable` names a FIFO, opens it for reading and reads it to its
// end: the test knows the program waits once the FIFO has a reader, and lets it go on by closing
// its end. Without the variable it returns at once.
void waitAtTestPause(const char* variable);
