/*
 * Hands every caller the same table, built on first call.
 */
#include "editor/object_services.h"

ObjectServices& objectServices() {
  static ObjectServices services;
  return services;
}
