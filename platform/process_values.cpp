/*
 * Defines the process-wide values once, with the defaults they hold until something sets them.
 */
#include "platform/process_values.h"

std::u16string selfTestInventoryPath;
std::u16string firstPlainArgument;
std::u16string startupFile;
std::u16string mainWindowClass = u"KordaneCutMain";
const char* consentReason = "none";
bool dumpMode = false;
bool scriptedExportOwed = false;
int currentUiDpi = 96;
