#include "ops/name_dialog.h"

void name_dialog(GFile *) {}
