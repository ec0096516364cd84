// Selection movement: placeholder until the arrow handlers are built.
#include "screen/screen.h"

namespace korv {

void moveSelectionDown(console::Console&, SystemState&) {}
void moveSelectionUp(console::Console&, SystemState&) {}
void moveSelectionLeft(console::Console&, SystemState&) {}
void moveSelectionRight(console::Console&, SystemState&) {}
void shiftSelectionLeft(console::Console&, SystemState&) {}
void shiftSelectionRight(console::Console&, SystemState&) {}

}  // namespace korv
