#include "ops/clipboard.h"

void offer_clip(GPtrArray *, gboolean) {}
void request_paste() {}
