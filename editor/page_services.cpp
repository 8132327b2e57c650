/*
 * Hands out one shared table, created empty on the first call.
 */
#include "editor/page_services.h"

EditorPageServices& editorPageServices() {
  static EditorPageServices services;
  return services;
}
