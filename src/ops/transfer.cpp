#include "ops/transfer.h"

void start_transfer(GPtrArray *, gboolean, gboolean) {}
