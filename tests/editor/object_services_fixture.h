// The lookups of the object services that the panels need to show a text or a sticker, for tests
// that run before the program's own are wired: each fills only an entry that is still empty.
#pragma once

namespace editorfx {

void fillObjectServices();

}  // namespace editorfx
