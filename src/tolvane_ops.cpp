// Card collection operations of the main window: adding, selecting, moving, removing, sorting, colouring.
#include "tolvane.h"

void Tolvane::_open_lightbox() {}
