#pragma once

// Every widget class of the canvas and the stash.
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"
